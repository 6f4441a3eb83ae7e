// Deploys a generated function directory (2,000 files, 100 MB by default) to a local server
// and reports the wall time and the peak memory of the deploying process against the payload.
//
//   bench_deploy_bench [files] [megabytes]
//
// The deploying process is a fresh child, so its peak resident size is the command's own; the
// server in the parent only counts and discards what it receives.

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "cmd/deploy.hpp"
#include "deploy_tree.hpp"
#include "loopback.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ew::bench;

// Reads the second field of /proc/self/statm, the resident page count, and converts it using the
// page size in KiB. For example, 4096-byte pages give 4 KiB per page, so 1,000 resident pages
// report 4,000 KiB.
long rssKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The child copies this struct byte for byte through the pipe, so it holds only plain fields; an
// exitStatus of -1 stays if nothing arrives.
struct ChildReport {
    int exitStatus = -1;
    double seconds = 0;
    long startKiB = 0;
    long peakKiB = 0;
    double cpuSeconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
    const long long megabytes = argc > 2 ? std::atoll(argv[2]) : 100;
    // The payload is counted in MiB, so the default 100 gives 104,857,600 bytes.
    const long long payload = megabytes * 1024 * 1024;

    // mkdtemp rewrites the XXXXXX in place, so tmpl names the created folder afterwards.
    std::string tmpl = (fs::temp_directory_path() / "ew-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path root = tmpl;
    std::printf("generating %d files, %lld bytes ...\n", files, payload);
    // The path below root matches the functionName given to the deploy and the root given as its
    // Io directory.
    generateDeployTree(root / "vantorel/functions/bench", files, payload);

    LoopbackListener listener;
    if (!listener.ok()) return 2;
    const std::string url = listener.url();

    // The child closes the read end and the parent closes the write end. If the child dies before
    // writing, the read returns short instead of blocking.
    int report[2];
    if (pipe(report) != 0) return 2;
    pid_t pid = fork();
    if (pid == 0) {
        ::close(report[0]);
        ChildReport r;
        // This is taken before the deploy, as the baseline of the fresh child.
        r.startKiB = rssKiB();
        std::ostringstream out, err;
        ew::Io io{out, err, ew::Env({{"VANTOREL_API_KEY", "bench-key"}, {"VANTOREL_API_URL", url}}),
                  root};
        ew::cmd::DeployOptions opt;
        opt.functionName = "bench";
        auto t0 = std::chrono::steady_clock::now();
        r.exitStatus = ew::cmd::runDeploy(opt, {}, io);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        r.peakKiB = usage.ru_maxrss;
        auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
        r.cpuSeconds = secs(usage.ru_utime) + secs(usage.ru_stime);
        if (r.exitStatus != 0) std::fprintf(stderr, "%s%s", out.str().c_str(), err.str().c_str());
        ssize_t w = ::write(report[1], &r, sizeof r);
        // _exit skips the destructors and stdio flushes of state copied from the parent. Exit
        // status 3 marks a short report write.
        _exit(w == sizeof r ? 0 : 3);
    }
    ::close(report[1]);

    Received got;
    // The thread starts only after fork, so the child runs single-threaded. It serves exactly one
    // connection.
    std::thread server([&] {
        int fd = listener.accept();
        if (fd >= 0) {
            serveDroppingBodies(fd, got);
            ::close(fd);
        }
    });
    ChildReport r;
    ssize_t n = ::read(report[0], &r, sizeof r);
    int status = 0;
    waitpid(pid, &status, 0);
    // Stopping the listener after the child has exited lets a pending accept return when no
    // connection came, so join cannot hang.
    listener.stop();
    server.join();
    fs::remove_all(root);

    if (n != sizeof r || r.exitStatus != 0) {
        std::printf("deploy failed (exit status %d)\n", r.exitStatus);
        return 1;
    }
    const double mib = 1024.0 * 1024.0;
    const double peak = r.peakKiB * 1024.0;
    // For 100 MiB the budget is 1.3 × 100 + 20 = 150 MiB.
    const double budget = 1.3 * static_cast<double>(payload) + 20 * mib;
    std::printf("payload:        %d files, %.1f MiB\n", files, payload / mib);
    std::printf("uploaded:       %lld request(s), %.1f MiB body, lengths %s\n", got.requests,
                got.bodyBytes / mib, got.lengthsMatched ? "matched" : "MISMATCHED");
    std::printf("wall time:      %.3f s (%.0f MiB/s), CPU %.3f s\n", r.seconds,
                payload / mib / r.seconds, r.cpuSeconds);
    std::printf("resident start: %.1f MiB\n", r.startKiB / 1024.0);
    std::printf(
        "peak resident:  %.1f MiB = %.2f x payload (target < 1.3 x payload + 20 MiB = "
        "%.1f MiB): %s\n",
        peak / mib, peak / static_cast<double>(payload), budget / mib,
        peak < budget ? "met" : "MISSED");
    // The benchmark succeeds only if the peak stayed under budget and the received lengths
    // matched.
    return peak < budget && got.lengthsMatched ? 0 : 1;
}
