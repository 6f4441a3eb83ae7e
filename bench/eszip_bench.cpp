// Native bundle extraction against the runtime's, on a 1 KB and a 5 MB bundle (SHA-256
// digests, the dearest layout for the native reader).
//
//   bench_eszip_bench
//
// Every measurement runs in a fresh process of this program, so each peak resident size is
// that of one extraction: for the native reader the whole process that reads the bundle and
// holds the files, for the runtime the deno child alone. Wall times are medians of three
// processes; the native time is measured in-process around the extraction call (median of many
// calls), the runtime's around the whole child, start included, since that is what a download
// pays for it.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/io.hpp"
#include "eszip/extract.hpp"
#include "eszip/sha256.hpp"
#include "extract_eszip_script.hpp"
#include "process/process.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string u32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string digest(std::string_view s) {
    auto d = ew::eszip::sha256(s);
    return std::string(d.begin(), d.end());
}

// TypeScript-like modules of about 16 KB until the bundle reaches `bytes`.
std::string makeBundle(std::size_t bytes) {
    std::vector<std::pair<std::string, std::string>> modules{
        {std::string(ew::eszip::kVersionMarker), "2"}};
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::size_t total = 0;
    for (int i = 0; total < bytes; ++i) {
        std::string src;
        std::size_t want = std::min<std::size_t>(16 * 1024, bytes > 2048 ? bytes - total : 600);
        while (src.size() < want) {
            src += "export const v" + std::to_string(next() % 100000) + " = \"" +
                   std::to_string(next()) + "\"; // é\n";
        }
        total += src.size() + 100;
        modules.emplace_back("/src/module_" + std::to_string(i) + ".ts", std::move(src));
    }
    std::string header, sources;
    for (const auto& [spec, src] : modules) {
        header += u32(spec.size()) + spec + '\0' + u32(sources.size()) + u32(src.size()) + u32(0) +
                  u32(0) + '\0';
        sources += src + digest(src);
    }
    const std::string options("\0\1\1\40", 4);
    return "ESZIP2.3" + u32(4) + options + digest(options) + u32(header.size()) + header +
           digest(header) + u32(0) + digest("") + u32(sources.size()) + sources + u32(0);
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

long peakKB(int who) {
    rusage r{};
    getrusage(who, &r);
    return r.ru_maxrss;
}

// Child modes: print "<seconds> <peak KB> <files>".
int nativeChild(const fs::path& file) {
    std::string bundle = readFile(file);
    std::vector<double> times;
    std::size_t files = 0;
    auto deadline = Clock::now() + std::chrono::seconds(1);
    do {
        auto t0 = Clock::now();
        auto got = ew::eszip::extractFiles(bundle);
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!got) {
            std::fprintf(stderr, "%s\n", got.error().text().c_str());
            return 1;
        }
        files = got->size();
    } while (Clock::now() < deadline && times.size() < 10000);
    std::sort(times.begin(), times.end());
    std::printf("%.9f %ld %zu\n", times[times.size() / 2], peakKB(RUSAGE_SELF), files);
    return 0;
}

int runtimeChild(const fs::path& file) {
    std::string bundle = readFile(file);
    ew::Env env = ew::Env::fromProcess();
    auto deno = ew::process::lookPath("deno", env);
    if (!deno) {
        std::fprintf(stderr, "%s\n", deno.error().text().c_str());
        return 1;
    }
    auto script = ew::process::createTempFile(ew::process::tempDir(env), "bench-eszip-", ".ts");
    if (!script || !script->write(ew::embedded::kExtractScript)) return 1;
    script->close();
    auto t0 = Clock::now();
    auto out = ew::process::run(
        {*deno, {"run", "--allow-env", "--allow-read", script->path().string()}, &env, {}}, bundle);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!out || !out->success()) {
        std::fprintf(stderr, "runtime failed: %s\n",
                     out ? out->err.c_str() : out.error().text().c_str());
        return 1;
    }
    std::size_t files = std::count(out->out.begin(), out->out.end(), '{');
    std::printf("%.9f %ld %zu\n", seconds, peakKB(RUSAGE_CHILDREN), files);
    return 0;
}

struct Sample {
    double seconds;
    long kb;
    std::size_t files;
};

bool measure(const fs::path& self, const char* mode, const fs::path& file, Sample& s) {
    auto out = ew::process::run({self, {mode, file.string()}, nullptr, {}}, {});
    if (!out || !out->success() ||
        std::sscanf(out->out.c_str(), "%lf %ld %zu", &s.seconds, &s.kb, &s.files) != 3) {
        std::fprintf(stderr, "%s %s failed: %s\n", mode, file.c_str(), out ? out->err.c_str() : "");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--native") return nativeChild(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--runtime") return runtimeChild(argv[2]);

    const fs::path work =
        fs::temp_directory_path() / ("ew-eszip-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const fs::path self = fs::canonical("/proc/self/exe");
    std::printf("%-7s %6s  %12s %12s %9s  %11s %12s %10s\n", "bundle", "files", "native", "runtime",
                "speed-up", "native peak", "runtime peak", "saved");
    int status = 0;
    for (auto [label, bytes] :
         {std::pair{"1 KB", std::size_t(1024)}, std::pair{"5 MB", std::size_t(5) << 20}}) {
        const fs::path file = work / (std::to_string(bytes) + ".eszip");
        std::ofstream(file, std::ios::binary) << makeBundle(bytes);
        std::vector<Sample> native(3), runtime(3);
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            ok = measure(self, "--native", file, native[i]) &&
                 measure(self, "--runtime", file, runtime[i]);
        }
        if (!ok || native[0].files != runtime[0].files) {
            std::fprintf(stderr, "%s: the readers disagree or failed\n", label);
            status = 1;
            continue;
        }
        auto med = [](std::vector<Sample> v, auto field) {
            std::sort(v.begin(), v.end(), [&](auto& a, auto& b) { return a.*field < b.*field; });
            return v[1].*field;
        };
        double n = med(native, &Sample::seconds), r = med(runtime, &Sample::seconds);
        long nk = med(native, &Sample::kb), rk = med(runtime, &Sample::kb);
        std::printf("%-7s %6zu  %9.3f ms %9.3f ms %8.0fx  %8.1f MB %9.1f MB %7.1f MB\n", label,
                    native[0].files, n * 1e3, r * 1e3, r / n, nk / 1024.0, rk / 1024.0,
                    (rk - nk) / 1024.0);
    }
    fs::remove_all(work);
    return status;
}
