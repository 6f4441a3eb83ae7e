#pragma once
// A recording HTTP server for tests: listens on a free 127.0.0.1 port in a background thread,
// answers with handlers or canned answers, and keeps every request exactly as it arrived.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ew::test {

struct ReceivedRequest {
    std::string method;
    std::string target;  // as on the request line, query included
    // In the order received, names spelled as the client sent them.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When the request had arrived whole, by the server's clock.
    std::chrono::steady_clock::time_point arrived;

    // The first value of a header, the name compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    std::vector<std::string> headerNames() const;
    std::string path() const { return target.substr(0, target.find('?')); }
};

class RecordingServer {
  public:
    using Handler = std::function<void(const ReceivedRequest&, httplib::Response&)>;

    RecordingServer();
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    int port() const { return port_; }
    // "http://<host>:<port>"; "localhost" names the same server under a second host name.
    std::string url(std::string_view host = "127.0.0.1") const;

    // Answers requests whose method and path (the target without its query) match.
    void on(std::string method, std::string path, Handler handler);
    void answer(std::string method, std::string path, int status, std::string body,
                std::string contentType = "application/json");
    // Answers every request that no `on` or `answer` matched (404 "not found" otherwise).
    void otherwise(Handler handler);

    std::vector<ReceivedRequest> requests() const;
    // The last request; fails the test when none arrived.
    ReceivedRequest last() const;
    // The number of TCP connections accepted so far.
    int connections() const;

  private:
    class Server;
    struct Route {
        std::string method, path;
        Handler handler;
    };

    void dispatch(const httplib::Request& req, httplib::Response& res);

    std::unique_ptr<Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mu_;
    std::vector<Route> routes_;
    Handler otherwise_;
    std::vector<ReceivedRequest> requests_;
};

// Canned faults for RecordingServer::on.
// Announces `announced` bytes of body, sends `partial` and closes the connection.
RecordingServer::Handler cutShort(std::string partial = "partial", size_t announced = 100);
// Answers `status` with a Location header.
RecordingServer::Handler redirectTo(std::string location, int status = 302);
// Closes the connection without an answer.
RecordingServer::Handler hangUp();
// Says nothing until the client gives up and closes the connection (for at most 10 s, so a
// client that never gives up fails its test instead of hanging it), then closes it too.
RecordingServer::Handler stall();
// Announces `announced` bytes of body, sends `partial`, then stalls as stall() does.
RecordingServer::Handler stallMidBody(std::string partial, size_t announced);
// Answers `status` with `body` and the given extra headers.
RecordingServer::Handler answerWith(int status, std::string body,
                                    std::vector<std::pair<std::string, std::string>> headers = {});
// Gives each request the next handler in turn; the last one answers every request after.
RecordingServer::Handler inTurn(std::vector<RecordingServer::Handler> handlers);

// The request's headers without Host and User-Agent, which the HTTP client adds on its own.
std::vector<std::pair<std::string, std::string>> sentHeaders(const ReceivedRequest& r);

}  // namespace ew::test
