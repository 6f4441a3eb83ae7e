#pragma once
// What the benchmarks' local servers share: a listening socket on a free loopback port, whole
// writes, and the instance's deploy endpoint reduced to reading and dropping each body.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace ew::bench {

inline bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// A request's line and headers, read up to the blank line; what came short of it if the peer
// stopped.
inline std::string readRequestHead(int fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
    }
    return request;
}

// A socket listening on 127.0.0.1 at a port the system chose. stop() ends a server thread
// blocked in accept; the socket is closed when the listener goes, after that thread.
class LoopbackListener {
  public:
    LoopbackListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::perror("listen");
            return;
        }
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool ok() const { return !url_.empty(); }
    const std::string& url() const { return url_; }
    // The next connection; -1 once stopped.
    int accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
    void stop() const { ::shutdown(fd_, SHUT_RDWR); }

  private:
    int fd_ = -1;
    std::string url_;
};

// What a deploy endpoint took in.
struct Received {
    long long requests = 0;
    long long bodyBytes = 0;
    bool lengthsMatched = true;
};

// Serves one connection: each request's body is read and dropped, and answered with 201 and a
// function record.
inline void serveDroppingBodies(int fd, Received& got) {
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
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        buf.erase(0, end + 4);
        long long length = 0;
        if (auto p = head.find("\r\ncontent-length:"); p != std::string::npos) {
            length = std::atoll(head.c_str() + p + 17);
        }
        if (head.find("\r\nexpect: 100-continue") != std::string::npos) {
            sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        long long read = std::min<long long>(static_cast<long long>(buf.size()), length);
        buf.erase(0, static_cast<size_t>(read));
        while (read < length) {
            ssize_t n =
                ::recv(fd, chunk.data(),
                       static_cast<size_t>(std::min<long long>(length - read, chunk.size())), 0);
            if (n <= 0) break;
            read += n;
        }
        got.requests++;
        got.bodyBytes += read;
        got.lengthsMatched = got.lengthsMatched && read == length;
        if (read < length) return;
        const std::string body = R"({"id":"bench","slug":"bench","version":1})";
        sendAll(fd, "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
    }
}

}  // namespace ew::bench
