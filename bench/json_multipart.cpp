// Builds deploy bodies of about 100 MB from files of several sizes, reporting throughput and the
// peak memory against the payload, then decodes a 10,000-entry function list.
//
//   bench_json_multipart [megabytes]
//
// Each body is built in a fresh child process, so its peak resident size belongs to that build
// alone: the baseline is the child's size before the files are made.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/multipart.hpp"
#include "json/json.hpp"
#include "model/model.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// VmRSS or VmHWM of this process, in bytes.
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    }
    return 0;
}
double mb(double bytes) {
    return bytes / (1024.0 * 1024.0);
}

// User and system time of this process, in seconds: the machine may be shared, so wall time
// alone says little.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto sec = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

void buildBody(std::size_t fileCount, std::size_t fileSize) {
    const long baseKb = statusKb("VmRSS:");
    std::vector<ew::model::FileItem> files;
    files.reserve(fileCount);
    for (std::size_t i = 0; i < fileCount; ++i) {
        std::string content(fileSize, '\0');
        for (std::size_t k = 0; k < fileSize; ++k)
            content[k] = static_cast<char>('a' + (k + i) % 26);
        files.push_back({"dir/file" + std::to_string(i) + ".ts", std::move(content)});
    }
    const double payload = static_cast<double>(fileCount * fileSize);
    const long filesKb = statusKb("VmRSS:");

    ew::model::DeployMetadata metadata{"dir/file0.ts", "bench", true};
    auto start = Clock::now();
    double cpuStart = cpuSeconds();
    auto body = ew::client::buildMultipartBody("bench", metadata, std::move(files));
    double cpu = cpuSeconds() - cpuStart;
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    if (!body) {
        std::printf("build failed: %s\n", body.error().text().c_str());
        std::exit(1);
    }
    const long peakKb = statusKb("VmHWM:");
    const long afterKb = statusKb("VmRSS:");
    std::printf(
        "%6zu files x %9zu B: %6.1f MB body in %6.1f ms (CPU %6.1f ms = %5.0f MB/s); files held "
        "%6.1f MB, peak %6.1f MB = %.2f x payload, after %6.1f MB\n",
        fileCount, fileSize, mb(static_cast<double>(body->body.size())), secs * 1000, cpu * 1000,
        mb(payload) / cpu, (filesKb - baseKb) / 1024.0, (peakKb - baseKb) / 1024.0,
        (peakKb - baseKb) * 1024.0 / payload, (afterKb - baseKb) / 1024.0);
}

void inChild(void (*fn)(std::size_t, std::size_t), std::size_t count, std::size_t size) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        fn(count, size);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

std::string functionList(std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += ",";
        std::string id = std::to_string(i);
        out +=
            R"({"id":"6b3f5e2c-1d4a-4f7b-9c8e-)" +
            std::string(12 - std::min<std::size_t>(12, id.size()), '0') + id +
            R"(","slug":"function-)" + id + R"(","name":"Function )" + id +
            R"(","status":"ACTIVE","version":)" + std::to_string(i % 50 + 1) +
            R"(,"created_at":1712345678901,"updated_at":1712345999999,"verify_jwt":true,)"
            R"("import_map":false,"entrypoint_path":"file:///home/deno/functions/function-)" +
            id +
            R"(/index.ts","import_map_path":"","ezbr_sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})";
    }
    return out + "]";
}

// Median CPU and wall time of `fn` over 15 runs.
template <class F>
std::pair<double, double> measure(F fn) {
    std::vector<double> wall, cpu;
    for (int run = 0; run < 15; ++run) {
        auto start = Clock::now();
        double cpuStart = cpuSeconds();
        fn();
        cpu.push_back(cpuSeconds() - cpuStart);
        wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {cpu[cpu.size() / 2], wall[wall.size() / 2]};
}

void decodeList() {
    const std::string text = functionList(10000);
    const double size = mb(static_cast<double>(text.size()));
    std::size_t count = 0;
    auto [cpu, wall] = measure([&] {
        auto list = ew::model::decodeFunctionList(text);
        if (!list) {
            std::printf("decode failed: %s\n", list.error().text().c_str());
            std::exit(1);
        }
        count = list->size();
    });
    std::printf("decode %zu functions (%.2f MB of JSON): CPU %.1f ms = %.0f MB/s (wall %.1f ms)\n",
                count, size, cpu * 1000, size / cpu, wall * 1000);
    // The parsing library's own document, for scale.
    auto [refCpu, refWall] = measure([&] {
        auto doc = nlohmann::json::parse(text);
        count = doc.size();
    });
    std::printf("  for scale, nlohmann::json::parse of the same text: CPU %.1f ms (wall %.1f ms)\n",
                refCpu * 1000, refWall * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t total = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100) << 20;
    std::printf("multipart deploy body, %zu MB payload\n", total >> 20);
    inChild(buildBody, 1, total);
    inChild(buildBody, 100, total / 100);
    inChild(buildBody, 2000, total / 2000);
    inChild(buildBody, 20000, total / 20000);
    decodeList();
}
