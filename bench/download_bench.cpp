// The cost of one extraction: a whole `download` of a Brotli-encoded bundle from a local server,
// for a tiny bundle and for bundles of the given sizes (megabytes before compression; 1 and 20
// by default), each run three times.
//
//   bench_download_bench [megabytes...]
//
// Each download runs in a fresh process of this program, so the peak resident sizes are those
// of one command: the tool's own and the runtime child's. The download of the tiny bundle costs
// little besides starting the runtime (process start, loading the parser package, making the
// parser); that time is reported as the runtime start and taken off the others' totals.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/io.hpp"
#include "cmd/download.hpp"
#include "loopback.hpp"
#include "measure.hpp"
#include "process/process.hpp"

namespace {
namespace fs = std::filesystem;
using namespace ew::bench;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;

// Child mode: one download, then the peak sizes in KB and the exit status on stdout.
int client(const std::string& slug, const std::string& outDir) {
    std::ostringstream out, err;
    ew::Io io{out, err, ew::Env::fromProcess(), fs::current_path()};
    ew::cmd::DownloadOptions opt;
    opt.slug = slug;
    opt.output = outDir;
    int status = ew::cmd::runDownload(opt, {}, io);
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    std::printf("%ld %ld %.3f %d\n", self.ru_maxrss, children.ru_maxrss,
                secs(self.ru_utime) + secs(self.ru_stime), status);
    if (status != 0) std::fprintf(stderr, "%s", out.str().c_str());
    return status;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Sample {
    double seconds = 0;
    long toolKB = 0, runtimeKB = 0;
    double toolCPU = 0;  // seconds of processor time in the tool itself, not in the runtime
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--client") return client(argv[2], argv[3]);

    std::vector<std::string> sizes;
    for (int i = 1; i < argc; ++i) sizes.emplace_back(argv[i]);
    if (sizes.empty()) sizes = {"1", "20"};

    ew::Env env = ew::Env::fromProcess();
    auto deno = ew::process::lookPath("deno", env);
    if (!deno) {
        std::fprintf(stderr, "%s\n", deno.error().text().c_str());
        return 1;
    }
    const fs::path work =
        fs::temp_directory_path() / ("ew-download-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    // The build passes this file by its absolute path, so its neighbour is found from here.
    const fs::path generator = fs::path(__FILE__).parent_path() / "download_bundle.ts";
    std::vector<std::string> genArgs{"run",         "--allow-read",     "--allow-write",
                                     "--allow-env", generator.string(), work.string()};
    genArgs.insert(genArgs.end(), sizes.begin(), sizes.end());
    auto gen = ew::process::run({*deno, genArgs, &env, {}}, {});
    if (!gen || !gen->success()) {
        std::fprintf(
            stderr, "bundle generation failed: %s\n",
            gen ? (gen->describe() + "\n" + gen->err).c_str() : gen.error().text().c_str());
        return 1;
    }

    // A server of one answer: every request gets the current body, Brotli-encoded, and the
    // connection is closed after it.
    LoopbackListener listener;
    if (!listener.ok()) return 1;
    std::string current;  // the body being served; set before each run
    std::thread serving([&] {
        for (int fd; (fd = listener.accept()) >= 0; ::close(fd)) {
            readRequestHead(fd);
            std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                "Content-Encoding: br\r\nConnection: close\r\nContent-Length: " +
                std::to_string(current.size()) + "\r\n\r\n";
            sendAll(fd, head) && sendAll(fd, current);
        }
    });

    ew::Env childEnv = env;
    childEnv.set("VANTOREL_API_KEY", "bench");
    childEnv.set("VANTOREL_API_URL", listener.url());
    const fs::path self = fs::canonical("/proc/self/exe");

    auto measure = [&](const std::string& name, Sample& best) -> bool {
        current = readFile(work / (name + ".eszip.br"));
        std::vector<double> times, cpu;
        for (int run = 0; run < kRuns; ++run) {
            const fs::path out = work / ("out-" + std::to_string(run));
            auto t0 = Clock::now();
            auto got =
                ew::process::run({self, {"--client", name, out.string()}, &childEnv, {}}, {});
            double secs = std::chrono::duration<double>(Clock::now() - t0).count();
            fs::remove_all(out);
            if (!got || !got->success()) {
                std::fprintf(stderr, "%s: download failed: %s%s\n", name.c_str(),
                             got ? got->out.c_str() : got.error().text().c_str(),
                             got ? got->err.c_str() : "");
                return false;
            }
            Sample s;
            std::istringstream(got->out) >> s.toolKB >> s.runtimeKB >> s.toolCPU;
            cpu.push_back(s.toolCPU);
            best.toolKB = std::max(best.toolKB, s.toolKB);
            best.runtimeKB = std::max(best.runtimeKB, s.runtimeKB);
            times.push_back(secs);
        }
        best.seconds = median(times);
        best.toolCPU = median(cpu);
        return true;
    };

    int status = 0;
    Sample start;
    if (!measure("bundle-start", start)) status = 1;
    std::printf("download of one bundle, median of %d runs, Brotli in transit\n", kRuns);
    std::printf("%-14s %9s %8s %16s %7s %11s %13s %16s\n", "bundle", "br bytes", "total s",
                "runtime start s", "rest s", "tool CPU s", "tool peak MB", "runtime peak MB");
    auto row = [&](const std::string& name, const Sample& s) {
        std::printf("%-14s %9ju %8.2f %16.2f %7.2f %11.2f %13.1f %16.1f\n", name.c_str(),
                    static_cast<std::uintmax_t>(fs::file_size(work / (name + ".eszip.br"))),
                    s.seconds, start.seconds, std::max(0.0, s.seconds - start.seconds), s.toolCPU,
                    s.toolKB / 1024.0, s.runtimeKB / 1024.0);
    };
    if (status == 0) row("bundle-start", start);
    for (const auto& mb : sizes) {
        Sample s;
        std::string name = "bundle-" + mb + "mb";
        if (!measure(name, s)) {
            status = 1;
            continue;
        }
        row(name, s);
    }

    listener.stop();
    serving.join();
    fs::remove_all(work);
    return status;
}
