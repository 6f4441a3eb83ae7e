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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "measure.hpp"

namespace {
namespace fs = std::filesystem;
using namespace ew::bench;

constexpr int kFiles = 2000;

bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Each request's body read and dropped, then answered with 201.
void serveConnection(int fd, std::atomic<long long>& bodies) {
    std::string buf;
    std::vector<char> chunk(1 << 20);
    for (;;) {
        size_t end;
        while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (n <= 0) return;
            buf.append(chunk.data(), static_cast<size_t>(n));
        }
        std::string head = buf.substr(0, end);
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        buf.erase(0, end + 4);
        long long length = 0;
        if (auto p = head.find("\r\ncontent-length:"); p != std::string::npos) {
            length = std::atoll(head.c_str() + p + 17);
        }
        if (head.find("\r\nexpect: 100-continue") != std::string::npos) {
            sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        long long have = std::min<long long>(static_cast<long long>(buf.size()), length);
        buf.erase(0, static_cast<size_t>(have));
        long long left = length - have;
        while (left > 0) {
            ssize_t n = ::recv(fd, chunk.data(),
                               static_cast<size_t>(std::min<long long>(left, chunk.size())), 0);
            if (n <= 0) return;
            left -= n;
        }
        bodies += length;
        const std::string body = R"({"id":"bench","slug":"bench","version":1})";
        sendAll(fd, "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
    }
}

// kFiles files of `total` bytes in all, spread over 40 folders; the even ones random bytes,
// the odd ones text.
std::vector<std::string> generateTree(const fs::path& dir, long long total) {
    std::mt19937_64 rng(42);
    const std::string alphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ;(){}=+-*/\n";
    std::vector<std::string> names;
    std::string content;
    for (int i = 0; i < kFiles; ++i) {
        long long size = total / kFiles + (i < total % kFiles ? 1 : 0);
        std::string name =
            i == 0 ? "index.ts"
                   : "mod" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".ts";
        fs::create_directories((dir / name).parent_path());
        content.resize(static_cast<size_t>(size));
        if (i % 2 == 0) {
            for (size_t k = 0; k + 8 <= content.size(); k += 8) {
                std::uint64_t v = rng();
                std::memcpy(content.data() + k, &v, 8);
            }
        } else {
            for (auto& c : content) c = alphabet[rng() % alphabet.size()];
        }
        std::ofstream(dir / name, std::ios::binary).write(content.data(), size);
        names.push_back(name);
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoll(argv[i]));
    if (sizes.empty()) sizes = {100, 1024};
    const auto programs = programsUnderTest();

    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror("listen");
        return 2;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    std::atomic<long long> bodies{0};
    std::thread server([&] {
        for (;;) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            serveConnection(fd, bodies);
            ::close(fd);
        }
    });

    int status = 0;
    for (long long mb : sizes) {
        std::string tmpl = (fs::temp_directory_path() / "ew-deploy-vs-curl-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) return 2;
        const fs::path root = tmpl;
        const fs::path fn = root / "vantorel/functions/bench";
        const auto names = generateTree(fn, mb << 20);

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
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    server.join();
    return status;
}
