// Deploys a generated function directory (2,000 files, 100 MB by default) to a local server
// and reports the wall time and the peak memory of the deploying process against the payload.
//
//   bench_deploy_bench [files] [megabytes]
//
// The deploying process is a fresh child, so its peak resident size is the command's own; the
// server in the parent only counts and discards what it receives.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "cmd/deploy.hpp"

namespace {

namespace fs = std::filesystem;

struct Received {
    long long requests = 0;
    long long bodyBytes = 0;
    bool lengthsMatched = true;
};

bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Serves one connection: each request's body is read and dropped, and answered with 201.
void serveConnection(int fd, Received& got) {
    std::string buf;
    std::vector<char> chunk(1 << 20);
    for (;;) {
        size_t end;
        while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (n <= 0) return;
            buf.append(chunk.data(), static_cast<size_t>(n));
        }
        std::string head = lower(buf.substr(0, end));
        buf.erase(0, end + 4);
        long long length = 0;
        if (auto p = head.find("\r\ncontent-length:"); p != std::string::npos) {
            length = std::atoll(head.c_str() + p + 17);
        }
        if (head.find("\r\nexpect: 100-continue") != std::string::npos) {
            sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        long long left = length - static_cast<long long>(buf.size());
        long long read = static_cast<long long>(std::min<size_t>(buf.size(), length));
        buf.erase(0, static_cast<size_t>(read));
        while (left > 0) {
            ssize_t n = ::recv(fd, chunk.data(),
                               static_cast<size_t>(std::min<long long>(left, chunk.size())), 0);
            if (n <= 0) break;
            left -= n;
            read += n;
        }
        got.requests++;
        got.bodyBytes += read;
        got.lengthsMatched = got.lengthsMatched && read == length;
        const std::string body = R"({"id":"bench","slug":"bench","version":1})";
        sendAll(fd, "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
    }
}

// Writes `files` source files of `total` bytes in all below dir, spread over subdirectories,
// with content that no layer could shrink.
long long generateTree(const fs::path& dir, int files, long long total) {
    std::mt19937_64 rng(42);
    const std::string alphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ;(){}=+-*/\n";
    long long written = 0;
    for (int i = 0; i < files; ++i) {
        long long size = total / files + (i < total % files ? 1 : 0);
        fs::path p =
            i == 0 ? dir / "index.ts"
                   : dir / ("mod" + std::to_string(i % 40)) / ("file" + std::to_string(i) + ".ts");
        fs::create_directories(p.parent_path());
        std::string content(static_cast<size_t>(size), ' ');
        for (auto& c : content) c = alphabet[rng() % alphabet.size()];
        std::ofstream(p, std::ios::binary).write(content.data(), size);
        written += size;
    }
    return written;
}

long rssKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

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
    const long long payload = megabytes * 1024 * 1024;

    std::string tmpl = (fs::temp_directory_path() / "ew-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path root = tmpl;
    std::printf("generating %d files, %lld bytes ...\n", files, payload);
    generateTree(root / "vantorel/functions/bench", files, payload);

    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror("listen");
        return 2;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    int report[2];
    if (pipe(report) != 0) return 2;
    pid_t pid = fork();
    if (pid == 0) {
        ::close(listener);
        ::close(report[0]);
        ChildReport r;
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
        _exit(w == sizeof r ? 0 : 3);
    }
    ::close(report[1]);

    Received got;
    std::thread server([&] {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0) {
            serveConnection(fd, got);
            ::close(fd);
        }
    });
    ChildReport r;
    ssize_t n = ::read(report[0], &r, sizeof r);
    int status = 0;
    waitpid(pid, &status, 0);
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    server.join();
    fs::remove_all(root);

    if (n != sizeof r || r.exitStatus != 0) {
        std::printf("deploy failed (exit status %d)\n", r.exitStatus);
        return 1;
    }
    const double mib = 1024.0 * 1024.0;
    const double peak = r.peakKiB * 1024.0;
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
    return peak < budget && got.lengthsMatched ? 0 : 1;
}
