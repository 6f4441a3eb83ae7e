// Start-up cost of the program as a whole process: wall time from spawn to exit, and the peak
// resident memory the kernel reports for the child, for `version` and `--help`.
//
//   bench_startup [path/to/edgewarden] [runs]
//
// Targets: median under 2 ms, peak memory under 6 MB.
#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
int main() {
    fmt::print("bench_startup: not available on Windows\n");
    return 0;
}
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

extern char** environ;  // NOLINT

namespace {

struct Sample {
    double ms;
    double cpuMs;  // user + system time of the child: less disturbed by other load than wall time
    long maxRssKiB;
};

// One run with standard output and error sent to /dev/null.
bool runOnce(const std::string& program, const std::vector<std::string>& args, Sample& s) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    auto end = std::chrono::steady_clock::now();
    s.ms = std::chrono::duration<double, std::milli>(end - start).count();
    auto toMs = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    s.cpuMs = toMs(usage.ru_utime) + toMs(usage.ru_stime);
    s.maxRssKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    std::string program =
        argc > 1
            ? argv[1]
            : (std::filesystem::canonical("/proc/self/exe").parent_path() / "edgewarden").string();
    int runs = argc > 2 ? std::atoi(argv[2]) : 300;

    const std::vector<std::pair<std::string, std::vector<std::string> > > cases = {
        {"version", {"version"}},
        {"--help", {"--help"}},
    };
    fmt::print("{}, {} runs each\n", program, runs);
    fmt::print("{:<16} {:>10} {:>10} {:>10} {:>10} {:>14}\n", "command", "median ms", "p90 ms",
               "min ms", "cpu ms", "peak RSS MiB");
    struct Figures {
        double median, p90, min, cpu, rssMiB;
    };
    auto measure = [&](const std::string& prog, const std::vector<std::string>& args, Figures& f) {
        std::vector<double> ms, cpu;
        long rss = 0;
        for (int i = 0; i < runs + 10; ++i) {
            Sample s{};
            if (!runOnce(prog, args, s)) return false;
            if (i < 10) continue;  // warm the page cache first
            ms.push_back(s.ms);
            cpu.push_back(s.cpuMs);
            rss = std::max(rss, s.maxRssKiB);
        }
        f = {percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 0.0), percentile(cpu, 0.5),
             static_cast<double>(rss) / 1024.0};
        return true;
    };
    auto row = [](const std::string& name, const Figures& f) {
        fmt::print("{:<16} {:>10.3f} {:>10.3f} {:>10.3f} {:>10.3f} {:>14.2f}\n", name, f.median,
                   f.p90, f.min, f.cpu, f.rssMiB);
    };

    // The cost of starting any process on this machine, to read the figures against.
    Figures f{};
    if (measure("/bin/true", {}, f)) row("(/bin/true)", f);
    bool met = true;
    for (const auto& [name, args] : cases) {
        if (!measure(program, args, f)) {
            fmt::print(stderr, "bench_startup: {} {} failed\n", program, name);
            return 1;
        }
        row(name, f);
        met = met && f.median < 2.0 && f.rssMiB < 6.0;
    }
    fmt::print("targets: median < 2 ms, peak RSS < 6 MiB: {}\n", met ? "met" : "NOT met");
    return 0;
}
#endif
