// `edgewarden deploy` against `curl -F` posting the same files as one multipart request, to a
// local server that reads and drops the body: a generated tree of 2,000 files, half random
// bytes and half text, of 100 MB and of 1 GB. The contenders alternate, each run a fresh
// process; the table gives the median wall time, processor time and peak resident size, and
// the ratios to curl's.
//
//   bench_deploy_vs_curl [megabytes...]        (default: 100 1024)
//   EW_BENCH_PROGRAMS=old/edgewarden:build/edgewarden bench_deploy_vs_curl 100
//
// The trees are written below the temporary folder and removed afterwards.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "deploy_tree.hpp"
#include "loopback.hpp"
#include "measure.hpp"

namespace {
namespace fs = std::filesystem;
using namespace ew::bench;

constexpr int kFiles = 2000;

}  // namespace

int main(int argc, char** argv) {
    std::vector<long long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoll(argv[i]));
    if (sizes.empty()) sizes = {100, 1024};
    const auto programs = programsUnderTest();

    LoopbackListener listener;
    if (!listener.ok()) return 2;
    const std::string url = listener.url();
    Received received;
    std::thread server([&] {
        for (int fd; (fd = listener.accept()) >= 0; ::close(fd)) {
            serveDroppingBodies(fd, received);
        }
    });

    int status = 0;
    for (long long mb : sizes) {
        std::string tmpl = (fs::temp_directory_path() / "ew-deploy-vs-curl-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) return 2;
        const fs::path root = tmpl;
        const fs::path fn = root / "vantorel/functions/bench";
        const auto names = generateDeployTree(fn, kFiles, mb << 20);

        // curl's form: the slug, the metadata, then each file as the program names it.
        const fs::path config = root / "form.cfg";
        {
            std::ofstream cfg(config);
            cfg << "form = \"slug=bench\"\n";
            cfg << "form-string = \"metadata={\\\"entrypoint_path\\\":\\\"index.ts\\\","
                   "\\\"name\\\":\\\"bench\\\",\\\"verify_jwt\\\":true}\"\n";
            for (const auto& n : names) {
                cfg << "form = \"" << n << "=@" << (fn / n).string() << ";filename=" << n
                    << ";type=application/octet-stream\"\n";
            }
        }
        const std::vector<std::string> curl{
            "curl",
            "-sS",
            "-f",
            "-o",
            "/dev/null",
            "-H",
            "Expect:",
            "-H",
            "apiKey: bench",
            "-K",
            config.string(),
            url + "/api/edge-api/v1/projects/default/functions/deploy"};
        const std::vector<std::string> env{"VANTOREL_API_KEY=bench", "VANTOREL_API_URL=" + url};

        const int runs = mb >= 512 ? 3 : 7;
        std::vector<std::vector<Run>> got(programs.size() + 1);
        // One unmeasured round brings the tree into the page cache for everyone.
        runChild(curl, root);
        for (int r = 0; r < runs; ++r) {
            for (std::size_t p = 0; p <= programs.size(); ++p) {
                Run one = p == 0 ? runChild(curl, root)
                                 : runChild({programs[p - 1], "deploy", "bench"}, root, env);
                if (!one.ok) {
                    std::fprintf(stderr, "run failed: %s\n",
                                 p == 0 ? "curl" : programs[p - 1].c_str());
                    status = 1;
                }
                got[p].push_back(one);
            }
        }
        std::printf("deploy of %d files, %lld MiB (half random, half text), median of %d runs\n",
                    kFiles, mb, runs);
        std::printf("  %-34s %10s %10s %12s\n", "", "wall", "CPU", "peak");
        const Summary base = summarise(got[0]);
        printRow("curl -F", base, base);
        for (std::size_t p = 0; p < programs.size(); ++p) {
            printRow(programs[p], summarise(got[p + 1]), base);
        }
        std::fflush(stdout);
        fs::remove_all(root);
    }
    listener.stop();
    server.join();
    return status;
}
