#pragma once
// What the benchmarks that race the program against common tools share: a child process timed
// as a user's stopwatch sees it (wall, processor time, peak resident size of that process
// alone), medians, and the path of the program built beside the benchmark.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;  // NOLINT

namespace ew::bench {

struct Run {
    bool ok = false;
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds
    double peakMiB = 0;
};

// Runs argv[0] (looked up on PATH, through GNU time) in `dir` with the process's environment plus
// `env`
// ("NAME=value"), its standard output and error thrown away unless `keepErr`. Spawned rather
// than forked, so the child's peak is its own and not this process's pages it would share.
inline Run runChild(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                    const std::vector<std::string>& env = {}, bool keepErr = false) {
    std::vector<std::string> vars = env;
    for (char** e = environ; *e != nullptr; ++e) vars.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    // The peak comes from GNU time, a small process the contender is forked from: a child of
    // this process would count this process's pages, which it shares until it starts the
    // program, as its own.
    const std::string peakFile =
        (std::filesystem::temp_directory_path() / ("ew-bench-peak-" + std::to_string(getpid())))
            .string();
    std::vector<std::string> full{"/usr/bin/time", "-f", "%M", "-o", peakFile};
    full.insert(full.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (const auto& a : full) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!keepErr) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    Run r;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (rc != 0 || wait4(pid, &status, 0, &usage) != pid) return r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    r.cpu = secs(usage.ru_utime) + secs(usage.ru_stime);
    if (std::FILE* f = std::fopen(peakFile.c_str(), "r")) {
        long kib = 0;
        if (std::fscanf(f, "%ld", &kib) == 1) r.peakMiB = static_cast<double>(kib) / 1024.0;
        std::fclose(f);
    }
    std::remove(peakFile.c_str());
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Medians of one contender's runs.
struct Summary {
    double wall = 0, cpu = 0, peakMiB = 0;
};

inline Summary summarise(const std::vector<Run>& runs) {
    std::vector<double> wall, cpu, peak;
    for (const auto& r : runs) {
        wall.push_back(r.wall);
        cpu.push_back(r.cpu);
        peak.push_back(r.peakMiB);
    }
    return {median(wall), median(cpu), median(peak)};
}

// The programs to race: those named by EW_BENCH_PROGRAMS (separated by ':'), so an earlier
// build can run beside this one; otherwise the program built beside the benchmark.
inline std::vector<std::string> programsUnderTest() {
    std::vector<std::string> out;
    if (const char* list = std::getenv("EW_BENCH_PROGRAMS"); list != nullptr && *list != '\0') {
        std::string s = list;
        for (std::size_t at = 0; at <= s.size();) {
            std::size_t end = s.find(':', at);
            if (end == std::string::npos) end = s.size();
            if (end > at) out.push_back(s.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }
    out.push_back(
        (std::filesystem::canonical("/proc/self/exe").parent_path() / "edgewarden").string());
    return out;
}

inline void printRow(const std::string& name, const Summary& s, const Summary& base) {
    std::printf("  %-34s %8.3f s %8.3f s %8.1f MiB   x%.2f wall  x%.2f peak\n", name.c_str(),
                s.wall, s.cpu, s.peakMiB, s.wall / base.wall, s.peakMiB / base.peakMiB);
}

}  // namespace ew::bench
