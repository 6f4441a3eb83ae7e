// Native bundle extraction against the runtime's, on a 1 KB and a 5 MB bundle (SHA-256
// digests, the dearest layout for the native reader), in two tables:
//
//   extraction  the native time measured in-process around the extraction call (median of many
//               calls), against the runtime as a child process started the way the tool
//               starts it (its private folder, the question for its npm cache), start
//               included, since that is what a download pays for it; peaks: the whole native
//               process, the deno children;
//   download    a whole `download` command from a local server with each reader
//               (EDGEWARDEN_ESZIP_READER), wall time of the command's process and the peak of
//               that process plus the peak of its runtime child, if any;
//   UTF-8 check the check every source and string of a bundle passes, alone (median of many
//               calls) on 5 MB of module sources and on 5 MB of text mostly outside ASCII;
//   redirects   the native extraction of bundles whose names form one chain of redirects
//               ending at a single module, 2,000 and 10,000 links long: every name is a file,
//               so the time must grow with the length, not with its square.
//
//   bench_eszip_bench
//
// Every measurement runs in a fresh process of this program; figures are medians of three.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/io.hpp"
#include "base/utf8.hpp"
#include "client/bundle.hpp"
#include "cmd/download.hpp"
#include "eszip/extract.hpp"
#include "eszip/sha256.hpp"
#include "process/process.hpp"

#include "bundle_writer.hpp"
#include "loopback.hpp"

namespace {
namespace fs = std::filesystem;
using namespace ew::bench;
using Clock = std::chrono::steady_clock;

// TypeScript-like modules of about 16 KB until they reach `bytes` in all.
Modules makeModules(std::size_t bytes) {
    Modules modules;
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
    return modules;
}

std::string makeBundle(std::size_t bytes) {
    return packBundle(makeModules(bytes));
}

// One small module and `links` redirects each pointing at the next, the last at the module.
std::string makeChainBundle(std::size_t links) {
    auto link = [](std::size_t i) { return "/src/link_" + std::to_string(i) + ".ts"; };
    std::vector<std::pair<std::string, std::string>> redirects;
    for (std::size_t i = 0; i < links; ++i) {
        redirects.emplace_back(link(i), i + 1 < links ? link(i + 1) : "/src/target.ts");
    }
    return packBundle({{"/src/target.ts", "export const end = true;\n"}}, redirects);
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

// The runtime as the tool starts it: its private folder, the question for its npm cache and
// the extraction itself.
int runtimeChild(const fs::path& file) {
    std::string bundle = readFile(file);
    const ew::Env env = ew::Env::fromProcess();
    const ew::client::Settings deno{.bundleReader = ew::client::BundleReaderChoice::Deno};
    auto t0 = Clock::now();
    auto got = ew::client::unpackBundle(bundle, deno, env);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!got) {
        std::fprintf(stderr, "runtime failed: %s\n", got.error().text().c_str());
        return 1;
    }
    std::printf("%.9f %ld %zu\n", seconds, peakKB(RUSAGE_CHILDREN), got->size());
    return 0;
}

// The UTF-8 check alone on the file's bytes; prints "<seconds> <peak KB> <bytes>".
int utf8Child(const fs::path& file) {
    const std::string text = readFile(file);
    std::vector<double> times;
    auto deadline = Clock::now() + std::chrono::seconds(1);
    do {
        auto t0 = Clock::now();
        bool valid = ew::utf8::isValid(text);
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!valid) {
            std::fprintf(stderr, "%s is not UTF-8\n", file.c_str());
            return 1;
        }
    } while (Clock::now() < deadline && times.size() < 10000);
    std::sort(times.begin(), times.end());
    std::printf("%.9f %ld %zu\n", times[times.size() / 2], peakKB(RUSAGE_SELF), text.size());
    return 0;
}

// One `download` into a fresh directory; prints "<seconds> <peak KB of this process and its
// child> <status>".
int downloadChild(const fs::path& outDir) {
    std::ostringstream out, err;
    ew::Io io{out, err, ew::Env::fromProcess(), outDir};
    ew::cmd::DownloadOptions opt;
    opt.slug = "bench";
    auto t0 = Clock::now();
    int status = ew::cmd::runDownload(opt, {}, io);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (status != 0) std::fprintf(stderr, "%s", out.str().c_str());
    std::printf("%.9f %ld %d\n", seconds, peakKB(RUSAGE_SELF) + peakKB(RUSAGE_CHILDREN), status);
    return status;
}

struct Sample {
    double seconds;
    long kb;
    std::size_t files;
};

// A server of one answer: every request gets `body`, and the connection is closed after it.
class OneAnswerServer {
  public:
    explicit OneAnswerServer(const std::string& body) : body_(body) {
        if (!listener_.ok()) std::exit(1);
        thread_ = std::thread([this] {
            for (int fd; (fd = listener_.accept()) >= 0; ::close(fd)) {
                readRequestHead(fd);
                sendAll(fd,
                        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                        "Connection: close\r\nContent-Length: " +
                            std::to_string(body_.size()) + "\r\n\r\n" + body_);
            }
        });
    }
    ~OneAnswerServer() {
        listener_.stop();
        thread_.join();
    }
    const std::string& url() const { return listener_.url(); }

  private:
    std::string body_;
    LoopbackListener listener_;
    std::thread thread_;
};

bool measure(const fs::path& self, const char* mode, const fs::path& file, Sample& s,
             const ew::Env* env = nullptr) {
    auto out = ew::process::run({self, {mode, file.string()}, env, {}}, {});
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
    if (argc == 3 && std::string(argv[1]) == "--download") return downloadChild(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--utf8") return utf8Child(argv[2]);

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

    std::printf("\n%-7s %12s %12s %9s  %11s %12s %10s   (whole download command)\n", "bundle",
                "native", "deno", "speed-up", "native peak", "deno peak", "saved");
    for (auto [label, bytes] :
         {std::pair{"1 KB", std::size_t(1024)}, std::pair{"5 MB", std::size_t(5) << 20}}) {
        OneAnswerServer server(makeBundle(bytes));
        std::vector<Sample> native(3), runtime(3);
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            for (auto [reader, samples] :
                 {std::pair{"native", &native}, std::pair{"deno", &runtime}}) {
                ew::Env env = ew::Env::fromProcess();
                env.set("VANTOREL_API_KEY", "bench");
                env.set("VANTOREL_API_URL", server.url());
                env.set("EDGEWARDEN_ESZIP_READER", reader);
                const fs::path out =
                    work / ("out-" + std::string(reader) + std::to_string(i) + label[0]);
                fs::create_directories(out);
                ok = ok && measure(self, "--download", out, (*samples)[i], &env);
            }
        }
        if (!ok) {
            status = 1;
            continue;
        }
        auto med = [](std::vector<Sample> v, auto field) {
            std::sort(v.begin(), v.end(), [&](auto& a, auto& b) { return a.*field < b.*field; });
            return v[1].*field;
        };
        double n = med(native, &Sample::seconds), r = med(runtime, &Sample::seconds);
        long nk = med(native, &Sample::kb), rk = med(runtime, &Sample::kb);
        std::printf("%-7s %9.3f ms %9.3f ms %8.0fx  %8.1f MB %9.1f MB %7.1f MB\n", label, n * 1e3,
                    r * 1e3, r / n, nk / 1024.0, rk / 1024.0, (rk - nk) / 1024.0);
    }
    std::printf("\n%-9s %10s %12s\n", "text", "check", "throughput");
    std::string sources;
    for (const auto& [specName, src] : makeModules(std::size_t(5) << 20)) sources += src;
    std::string foreign;
    while (foreign.size() < (std::size_t(5) << 20))
        foreign += "Grüße · Привет · 你好世界 · 🙂🚀\n";
    for (auto [label, text] : {std::pair{"sources", &sources}, std::pair{"non-ASCII", &foreign}}) {
        const fs::path file = work / (std::string("utf8-") + label[0]);
        std::ofstream(file, std::ios::binary) << *text;
        std::vector<Sample> runs(3);
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) ok = measure(self, "--utf8", file, runs[i]);
        if (!ok) {
            status = 1;
            continue;
        }
        std::sort(runs.begin(), runs.end(), [](auto& a, auto& b) { return a.seconds < b.seconds; });
        std::printf("%-9s %7.3f ms %7.0f MB/s\n", label, runs[1].seconds * 1e3,
                    double(runs[1].files) / runs[1].seconds / (1 << 20));
    }

    std::printf("\n%-9s %10s %7s\n", "redirects", "native", "files");
    for (std::size_t links : {std::size_t(2000), std::size_t(10000)}) {
        const fs::path file = work / ("chain-" + std::to_string(links) + ".eszip");
        std::ofstream(file, std::ios::binary) << makeChainBundle(links);
        std::vector<Sample> runs(3);
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) ok = measure(self, "--native", file, runs[i]);
        if (!ok) {
            status = 1;
            continue;
        }
        std::sort(runs.begin(), runs.end(), [](auto& a, auto& b) { return a.seconds < b.seconds; });
        std::printf("%-9zu %7.3f ms %7zu\n", links, runs[1].seconds * 1e3, runs[1].files);
    }
    fs::remove_all(work);
    return status;
}
