#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"
#include "http/ca_bundle.hpp"
#include "http/proxy.hpp"

namespace ew::http {

struct Header {
    std::string name;
    std::string value;
};

// Which faults a request may be sent again after. An answer of 429 or 503 is retried whatever
// the kind: the server says it did not take the request on.
enum class Retry {
    ByMethod,    // GET and HEAD as Repeatable, every other method as Throttled
    Repeatable,  // also 502 and 504, a transport failure and an answer cut short: the request
                 // leaves the server as one successful sending does, however often it arrives
    Throttled,   // 429 and 503 only: the request may have acted once it was answered. It goes
                 // out alone on a new connection, so the transport never sends it twice either
};

class Observer;

// A request body made as it is sent, so that it never has to be held whole: its size is known
// before the first byte goes (the Content-Length), and it can start again from its first byte,
// since an attempt that goes again, or a redirect followed, sends it whole once more.
class BodySource {
  public:
    virtual ~BodySource() = default;
    virtual std::uint64_t size() const = 0;
    // Back to the first byte; called before every sending.
    virtual Status rewind() = 0;
    // The next bytes, at most `room` of them, into `out`; 0 only once all size() bytes are
    // out. A failure ends the transfer, with the failure's text as the request's reason; it is
    // no fault another attempt may overcome.
    virtual Result<std::size_t> read(char* out, std::size_t room) = 0;
};

struct Response;

// Takes an answer's body as it arrives, in place of Response::body, so that a large body is
// never held whole as it came. Its calls come one after another, never two at once, from the
// client's threads (not always the one that sent the request).
class BodySink {
  public:
    virtual ~BodySink() = default;
    // An answer's header is in and its body is to come: true to take that body, false to leave
    // it to Response::body as always. Asked of every answer, a redirect's and each attempt's
    // too, so a sink that takes a body starts afresh.
    virtual bool open(const Response& answer) = 0;
    // The next bytes of the body taken, as they came (no content coding undone). A failure
    // ends the transfer, and no other attempt is made: the answer stands, its body the sink's.
    virtual Status take(std::string_view bytes) = 0;
};

struct Request {
    std::string method;  // "GET", "POST", "DELETE"
    std::string url;
    // Sent in this order, names canonicalised; a later value of one name replaces the earlier
    // one in its place.
    std::vector<Header> headers;
    std::string body;  // sent with its length as Content-Length when not empty or when the
                       // method is POST, PUT or PATCH
    BodySource* stream = nullptr;  // when set, the body, read as it is sent, instead of `body`
    // When set, offered every answer's body (see BodySink). The transport then asks for no
    // content coding of its own: the sink gets the bytes as the server sent them.
    BodySink* sink = nullptr;
    Retry retry = Retry::ByMethod;
    Observer* observer = nullptr;  // told of retries and of the transfer's progress
};

// Whether a request can be made of `url`; the error reads `parse "<url>": <reason>`, the URL
// redacted. Only malformed URLs fail here: an unknown scheme or a missing host is reported when
// sending.
Status checkUrl(std::string_view url);

// The URL as it may be shown: a password in it replaced by "***", everything else as written.
// Every error text of this client shows URLs this way.
std::string redacted(std::string_view url);

struct Response {
    int status = 0;
    std::vector<Header> headers;     // as received (names as the server spelled them)
    std::string body;                // the bytes read (partial when bodyError is set)
    std::optional<Error> bodyError;  // reading the body failed after the status arrived

    // The first value of a header, names compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // The length the Content-Length header announces, when it is a number.
    std::optional<std::uint64_t> announcedLength() const;
};

// How often and after how long a request is sent again (see Retry).
struct RetryPolicy {
    // Attempts after the first. None unless asked for: how many is the program's setting to
    // choose, and a client made without one sends each request once.
    int retries = 0;
    // Without a wait named by the server, the first retry waits about this long and each
    // later one twice as long as the one before, up to longestBackoff; a random share of a
    // quarter either way keeps many clients from coming back at the same moment.
    std::chrono::milliseconds firstBackoff{1'000};
    std::chrono::milliseconds longestBackoff{30'000};
    // A server that names a longer wait (Retry-After) is not waited for: its answer stands.
    std::chrono::seconds longestNamedWait{60};
    // Every wait is multiplied by this. The program keeps 1; tests shrink it, so a retry costs
    // them milliseconds while the rules stay the program's.
    double waitScale = 1.0;
};

inline constexpr std::size_t kDefaultMaxBody = std::size_t{256} << 20;

// The limits of a client; the defaults are the program's one configuration (tests shorten
// them rather than wait).
struct Limits {
    std::chrono::milliseconds connect{30'000};  // name lookup and TCP (or proxy) connection
    std::chrono::milliseconds tlsHandshake{10'000};
    // Once connected, a transfer that sends and receives nothing this long fails, as a fault
    // another attempt may not meet. Bytes that keep coming, however slowly, never end it.
    std::chrono::milliseconds idleTransfer{60'000};
    std::chrono::seconds idleConnection{90};  // a pooled connection unused longer is closed
    // The most one send may take in all, redirects included; zero: no bound. The program's
    // commands wait as long as the server works; completion cannot keep the prompt waiting.
    std::chrono::milliseconds total{0};
    // The most a response body may hold, both as it arrives and once its content coding is
    // undone; a longer one fails as "response body too large", having held no more than this.
    std::size_t maxBody = kDefaultMaxBody;
    RetryPolicy retry;
};

// A request about to be sent again.
struct RetryNotice {
    std::string request;  // `Get "<url>"`, a password in the URL hidden
    std::string answer;   // "503 Service Unavailable", or why no whole answer came
    std::chrono::milliseconds wait;
    int attempt = 0;   // the attempt about to be made: 2 for the first retry
    int attempts = 0;  // the most there will be
};

// How far a transfer has got. Totals are those announced; nothing when the length is unknown.
struct Progress {
    std::uint64_t sent = 0;
    std::uint64_t toSend = 0;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> toReceive;
};

// Told what happens to a request while it is sent. Called on the client's own threads, so an
// observer that shares state guards it.
class Observer {
  public:
    virtual ~Observer() = default;
    virtual void retrying(const RetryNotice& notice) = 0;
    // Called often while the request is in flight (drawing is the observer's to pace); a new
    // attempt starts again from zero.
    virtual void progress(const Progress& progress) = 0;
};

// An HTTP client in the program's one default configuration (see client.cpp). Cheap to make;
// all clients of a process share one connection pool.
class Client {
  public:
    explicit Client(const Env& env, Limits limits = {});

    // Sends the request, following redirects, and reads the whole answer; sends it again after
    // the faults its Retry kind allows, as the limits' policy says. The error is set only when
    // no response was obtained; its text reads like `Get "<url>": <reason>`. Safe to call from
    // several threads at once: their transfers run side by side over the shared pool.
    Result<Response> send(const Request& request) const;

  private:
    ProxySettings proxies_;
    Trust trust_;
    Limits limits_;
};

// "content-type" -> "Content-Type"; names with characters outside an HTTP token are kept.
std::string canonicalHeaderName(std::string_view name);

}  // namespace ew::http
