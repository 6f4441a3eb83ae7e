#include "support/server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "support/socket.hpp"

namespace ew::test {
namespace {

// The bytes of the request being handled on this thread, as read from the socket: cpp-httplib
// keeps headers in a sorted map, so their order and spelling are taken from here.
thread_local const std::string* tRawRequest = nullptr;
// The connection of the request being handled on this thread.
thread_local socket_t tSocket = INVALID_SOCKET;

bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// A socket stream that remembers every byte handed to the parser.
class TapStream : public httplib::Stream {
  public:
    explicit TapStream(socket_t sock) : sock_(sock) {}

    std::string tap;

    bool hasBuffered() const { return pos_ < buf_.size(); }
    bool is_readable() const override { return hasBuffered() || sock::wait(sock_, POLLIN, 5000); }
    bool is_writable() const override { return sock::wait(sock_, POLLOUT, 5000); }

    ssize_t read(char* ptr, size_t size) override {
        if (!hasBuffered()) {
            if (!sock::wait(sock_, POLLIN, 5000)) return -1;
            buf_.resize(16384);
            long n = sock::receive(sock_, buf_.data(), buf_.size());
            if (n <= 0) {
                buf_.clear();
                pos_ = 0;
                return n;
            }
            buf_.resize(static_cast<size_t>(n));
            pos_ = 0;
        }
        size_t n = std::min(size, buf_.size() - pos_);
        std::memcpy(ptr, buf_.data() + pos_, n);
        tap.append(ptr, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override { return sock::sendAll(sock_, ptr, size); }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(::getsockname, ip, port);
    }
    socket_t socket() const override { return sock_; }

  private:
    template <class F>
    void address(F f, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        if (f(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
        char host[64] = {};
        if (addr.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&addr);
            ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof(host));
            port = ntohs(in->sin_port);
        }
        ip = host;
    }

    socket_t sock_;
    std::string buf_;
    size_t pos_ = 0;
};

ReceivedRequest parseRaw(const std::string& raw, const httplib::Request& req) {
    ReceivedRequest r;
    r.method = req.method;
    r.body = req.body;
    size_t lineEnd = raw.find("\r\n");
    std::string_view line = std::string_view(raw).substr(0, lineEnd);
    size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 != std::string_view::npos && sp2 > sp1) r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = lineEnd == std::string::npos ? raw.size() : lineEnd + 2;
    while (pos < raw.size()) {
        size_t end = raw.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        std::string_view h = std::string_view(raw).substr(pos, end - pos);
        size_t colon = h.find(':');
        std::string_view value = colon == std::string_view::npos ? "" : h.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        r.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
        pos = end + 2;
    }
    // cpp-httplib splits a multipart body into its parts and leaves `body` empty; the bytes as
    // they arrived follow the blank line of the raw request.
    if (r.body.empty() && req.is_multipart_form_data() && raw.compare(pos, 2, "\r\n") == 0) {
        r.body = raw.substr(pos + 2);
    }
    return r;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (sameName(k, name)) return v;
    }
    return std::nullopt;
}

std::vector<std::string> ReceivedRequest::headerNames() const {
    std::vector<std::string> names;
    for (const auto& h : headers) names.push_back(h.first);
    return names;
}

// cpp-httplib's server with its connection loop replaced, so each request's raw bytes can be
// kept; the parsing, routing and answering stay the library's.
class RecordingServer::Server : public httplib::Server {
  public:
    std::atomic<int> accepted{0};

  private:
    bool process_and_close_socket(socket_t sock) override {
        ++accepted;
        // The library writes an answer's head and body separately; without this, Nagle and
        // delayed acknowledgements add tens of milliseconds to every request.
        sock::noDelay(sock);
        TapStream strm(sock);
        for (size_t left = keep_alive_max_count_; left > 0; --left) {
            // Wait for the next request in short slices, so stop() is not held up by an idle
            // keep-alive connection.
            bool ready = strm.hasBuffered();
            for (int waited = 0; !ready && waited < 5000 && svr_sock_ != INVALID_SOCKET;
                 waited += 10) {
                ready = sock::wait(sock, POLLIN, 10);
            }
            if (!ready || svr_sock_ == INVALID_SOCKET) break;
            strm.tap.clear();
            tRawRequest = &strm.tap;
            tSocket = sock;
            bool closed = false;
            // Answers go out exactly as the handlers made them: the library would otherwise
            // compress them for a client that accepts an encoding.
            bool ok = process_request(strm, left == 1, closed, [](httplib::Request& req) {
                req.headers.erase("Accept-Encoding");
            });
            tRawRequest = nullptr;
            tSocket = INVALID_SOCKET;
            if (!ok || closed) break;
        }
        sock::closeSocket(sock);
        return true;
    }
};

RecordingServer::RecordingServer() : server_(std::make_unique<Server>()) {
    server_->set_keep_alive_max_count(1000);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        dispatch(req, res);
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Patch(".*", handler);
    server_->Delete(".*", handler);
    server_->Options(".*", handler);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: cannot bind a port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing before the loop runs; a server dropped at once would never end.
    while (!server_->is_running()) std::this_thread::yield();
}

RecordingServer::~RecordingServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string RecordingServer::url(std::string_view host) const {
    return "http://" + std::string(host) + ":" + std::to_string(port_);
}

void RecordingServer::on(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(mu_);
    routes_.push_back({std::move(method), std::move(path), std::move(handler)});
}

void RecordingServer::answer(std::string method, std::string path, int status, std::string body,
                             std::string contentType) {
    on(std::move(method), std::move(path),
       [status, body = std::move(body), contentType = std::move(contentType)](
           const ReceivedRequest&, httplib::Response& res) {
           res.status = status;
           res.set_content(body, contentType);
       });
}

void RecordingServer::otherwise(Handler handler) {
    std::lock_guard lock(mu_);
    otherwise_ = std::move(handler);
}

std::vector<ReceivedRequest> RecordingServer::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

ReceivedRequest RecordingServer::last() const {
    std::lock_guard lock(mu_);
    if (requests_.empty()) {
        ADD_FAILURE() << "the test server received no request";
        return {};
    }
    return requests_.back();
}

int RecordingServer::connections() const {
    return server_->accepted;
}

void RecordingServer::dispatch(const httplib::Request& req, httplib::Response& res) {
    ReceivedRequest r = parseRaw(tRawRequest != nullptr ? *tRawRequest : std::string(), req);
    r.arrived = std::chrono::steady_clock::now();
    Handler handler;
    {
        std::lock_guard lock(mu_);
        requests_.push_back(r);
        // The latest registration wins, so a test can override an earlier answer.
        for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
            if (it->method == r.method && it->path == r.path()) {
                handler = it->handler;
                break;
            }
        }
        if (!handler) handler = otherwise_;
    }
    if (handler) {
        handler(r, res);
    } else {
        res.status = 404;
        res.set_content("not found", "text/plain");
    }
}

RecordingServer::Handler cutShort(std::string partial, size_t announced) {
    return
        [partial = std::move(partial), announced](const ReceivedRequest&, httplib::Response& res) {
            res.set_content_provider(announced, "application/octet-stream",
                                     [partial](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write(partial.data(), partial.size());
                                         return false;  // closes the connection
                                     });
        };
}

RecordingServer::Handler redirectTo(std::string location, int status) {
    return
        [location = std::move(location), status](const ReceivedRequest&, httplib::Response& res) {
            res.status = status;
            res.set_header("Location", location);
        };
}

RecordingServer::Handler hangUp() {
    return [](const ReceivedRequest&, httplib::Response& res) {
        // Shut down, not closed: the descriptor stays the connection loop's to close, and
        // the answer it still tries to write goes nowhere.
        if (tSocket != INVALID_SOCKET) sock::shutdownBoth(tSocket);
        res.status = 500;
    };
}

namespace {

// Returns when the client has closed the connection of the request being handled (or sent
// more), or after 10 s.
void awaitClientGone() {
    if (tSocket == INVALID_SOCKET) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && !sock::wait(tSocket, POLLIN, 50)) {
    }
}

}  // namespace

RecordingServer::Handler stall() {
    return [](const ReceivedRequest&, httplib::Response& res) {
        awaitClientGone();
        if (tSocket != INVALID_SOCKET) sock::shutdownBoth(tSocket);
        res.status = 500;
    };
}

RecordingServer::Handler stallMidBody(std::string partial, size_t announced) {
    return
        [partial = std::move(partial), announced](const ReceivedRequest&, httplib::Response& res) {
            res.set_content_provider(announced, "application/octet-stream",
                                     [partial](size_t, size_t, httplib::DataSink& sink) {
                                         if (!partial.empty()) {
                                             sink.write(partial.data(), partial.size());
                                         }
                                         awaitClientGone();
                                         return false;  // closes the connection
                                     });
        };
}

RecordingServer::Handler answerWith(int status, std::string body,
                                    std::vector<std::pair<std::string, std::string>> headers) {
    return [status, body = std::move(body), headers = std::move(headers)](const ReceivedRequest&,
                                                                          httplib::Response& res) {
        res.status = status;
        for (const auto& [name, value] : headers) res.set_header(name, value);
        res.set_content(body, "text/plain");
    };
}

RecordingServer::Handler inTurn(std::vector<RecordingServer::Handler> handlers) {
    auto turn = std::make_shared<std::atomic<std::size_t>>(0);
    return
        [handlers = std::move(handlers), turn](const ReceivedRequest& req, httplib::Response& res) {
            std::size_t i = (*turn)++;
            handlers[std::min(i, handlers.size() - 1)](req, res);
        };
}

std::vector<std::pair<std::string, std::string>> sentHeaders(const ReceivedRequest& r) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& h : r.headers) {
        if (!sameName(h.first, "Host") && !sameName(h.first, "User-Agent")) out.push_back(h);
    }
    return out;
}

}  // namespace ew::test
