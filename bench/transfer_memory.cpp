// Peak memory and time of `sync --all` with large functions: 10 and 50 functions of 20 MiB each
// (by default), copied between two local instances at 1, 4 and 32 jobs. At a given number of
// jobs, the peak must not grow with the number of functions: only the functions in flight may
// be held in memory.
//
//   bench_transfer_memory [MiB per function [function counts...]]
//
// Each sync is a run of the built program (beside this one in the build folder), so the peak
// resident size is that of one command. The native bundle reader is used, so the figures are
// the tool's own, with no runtime child beside it. The instances are this program's: the source
// serves one Brotli-encoded bundle (with an index.ts) under every slug, the target reads each
// deployment and drops it.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "base/io.hpp"
#include "process/process.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kFunctions = "/api/edge-api/v1/projects/default/functions";
constexpr int kJobs[] = {1, 4, 32};

// Child mode: one `sync --all` by the built program, then its peak resident size in KB and
// its exit status on stdout. Being this program's only child, its peak is RUSAGE_CHILDREN's.
int client(const fs::path& program, const std::string& sourceUrl, const std::string& targetUrl,
           const std::string& jobs) {
    ew::Env env = ew::Env::fromProcess();
    env.set("EDGEWARDEN_ESZIP_READER", "native");
    env.set("EDGEWARDEN_JOBS", jobs);
    ew::process::Command sync{
        program,
        {"sync", "--all", "--source-key", "bench-source", "--source-url", sourceUrl, "--target-key",
         "bench-target", "--target-url", targetUrl},
        &env,
        {}};
    auto got = ew::process::run(sync, {});
    if (!got) {
        std::fprintf(stderr, "%s\n", got.error().text().c_str());
        return 1;
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("%ld %d\n", children.ru_maxrss, got->exitCode);
    if (!got->success()) std::fprintf(stderr, "%s%s", got->out.c_str(), got->err.c_str());
    return got->success() ? 0 : 1;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A local server on a free loopback port, with threads for every job at once.
class Instance {
  public:
    explicit Instance(const std::function<void(httplib::Server&)>& routes) {
        server_.new_task_queue = [] { return new httplib::ThreadPool(40); };
        routes(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~Instance() {
        server_.stop();
        thread_.join();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--client") {
        return client(argv[2], argv[3], argv[4], argv[5]);
    }

    const std::string mib = argc > 1 ? argv[1] : "20";
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i) counts.push_back(std::stoi(argv[i]));
    if (counts.empty()) counts = {10, 50};

    ew::Env env = ew::Env::fromProcess();
    auto deno = ew::process::lookPath("deno", env);
    if (!deno) {
        std::fprintf(stderr, "%s\n", deno.error().text().c_str());
        return 1;
    }
    const fs::path work =
        fs::temp_directory_path() / ("ew-transfer-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    // The build passes this file by its absolute path, so its neighbour is found from here.
    const fs::path generator = fs::path(__FILE__).parent_path() / "download_bundle.ts";
    auto gen = ew::process::run({*deno,
                                 {"run", "--allow-read", "--allow-write", "--allow-env",
                                  generator.string(), work.string(), mib},
                                 &env,
                                 {}},
                                {});
    if (!gen || !gen->success()) {
        std::fprintf(
            stderr, "bundle generation failed: %s\n",
            gen ? (gen->describe() + "\n" + gen->err).c_str() : gen.error().text().c_str());
        return 1;
    }
    const std::string body = readFile(work / ("bundle-" + mib + "mb.eszip.br"));

    int count = 0;  // the functions the source lists; set before each run
    Instance source([&](httplib::Server& s) {
        s.Get(std::string(kFunctions), [&](const httplib::Request&, httplib::Response& res) {
            std::string list = "[";
            for (int i = 1; i <= count; ++i) {
                if (i > 1) list.append(",");
                list.append(R"({"slug":"fn-)").append(std::to_string(i)).append(R"("})");
            }
            res.set_content(list + "]", "application/json");
        });
        s.Get(std::string(kFunctions) + "/[^/]+/body",
              [&](const httplib::Request&, httplib::Response& res) {
                  res.set_header("Content-Encoding", "br");
                  res.set_content(body, "application/octet-stream");
              });
    });
    Instance target([](httplib::Server& s) {
        s.Post(std::string(kFunctions) + "/deploy",
               [](const httplib::Request&, httplib::Response& res,
                  const httplib::ContentReader& read) {
                   read([](const httplib::MultipartFormData&) { return true; },
                        [](const char*, size_t) { return true; });
                   res.status = 201;
                   res.set_content(R"({"ok":true})", "application/json");
               });
    });

    ew::Env childEnv = env;
    childEnv.set("TMPDIR", work.string());
    const fs::path self = fs::canonical("/proc/self/exe");
    // The build puts the program beside its benchmarks.
    const fs::path program = self.parent_path() / "edgewarden";
    std::printf("sync --all of functions of %s MiB (%ju bytes in transit, Brotli), native reader\n",
                mib.c_str(), static_cast<std::uintmax_t>(body.size()));
    std::printf("%9s %5s %9s %13s\n", "functions", "jobs", "wall s", "tool peak MB");
    int status = 0;
    for (int jobs : kJobs) {
        for (int n : counts) {
            count = n;
            auto t0 = Clock::now();
            auto got = ew::process::run(
                {self,
                 {"--client", program.string(), source.url(), target.url(), std::to_string(jobs)},
                 &childEnv,
                 {}},
                {});
            const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
            long peakKB = 0;
            int exit = -1;
            if (got) std::istringstream(got->out) >> peakKB >> exit;
            if (!got || !got->success() || exit != 0) {
                std::fprintf(stderr, "%d functions at %d jobs: sync failed: %s%s\n", n, jobs,
                             got ? got->out.c_str() : got.error().text().c_str(),
                             got ? got->err.c_str() : "");
                status = 1;
                continue;
            }
            std::printf("%9d %5d %9.2f %13.1f\n", n, jobs, secs, peakKB / 1024.0);
            std::fflush(stdout);
        }
    }
    fs::remove_all(work);
    return status;
}
