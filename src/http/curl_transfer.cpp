// One transfer on libcurl, in the program's one configuration (see client.cpp): the shared
// pool, the connect watch, the header and body callbacks, and the reason a transfer failed.
#include "http/curl_transfer.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "http/text.hpp"
#include "http/url_rules.hpp"

namespace ew::http {
namespace {

// ---- The shared pool ----

// A body taken by a sink (see BodySink) arrives on the engine's thread and is taken on the
// thread that sent the request, which waits for its answer anyway: the sink's work (decoding,
// as a rule) runs beside the other requests' and while the next bytes arrive, and the engine
// thread only moves bytes. At most kInflowRoom bytes wait between the two; a transfer that
// brings more is paused until they are taken.
constexpr std::size_t kInflowRoom = std::size_t{512} << 10;

struct Inflow {
    BodySink* sink = nullptr;
    // Guarded by the engine's lock:
    std::condition_variable* wake = nullptr;  // its caller's, told when bytes arrive
    std::string waiting;                      // arrived, not yet taken
    bool paused = false;                      // the transfer waits for room
    std::optional<Error> refused;             // the sink's failure, which ends the transfer
};

// Every transfer of the process runs on one curl multi handle, which holds the connection
// cache; a share handle adds the TLS sessions and the name cache. curl allows a connection
// cache to be used by one thread at a time only, so one thread of ours drives the multi handle
// and every other thread hands it its transfers and waits for them: requests sent from several
// threads run side by side on pooled connections (HTTP/2 ones multiplexed), and no curl
// structure is touched by two threads. Curl is initialised on first use, never at start-up.
class Engine {
  public:
    static Engine& get(const CurlApi& curl) {
        static Engine engine(curl);
        return engine;
    }

    CURLSH* share() const { return share_; }
    const std::string& userAgent() const { return userAgent_; }

    // Runs the transfer of `easy`, set up and not yet started, to its end on the engine's
    // thread; its callbacks run there too, except the sink of `inflow`'s, which takes the body
    // here, on the calling thread. Returns curl's result.
    CURLcode run(CURL* easy, Inflow* inflow) {
        Job job;
        job.easy = easy;
        if (inflow != nullptr) inflow->wake = &job.wake;
        {
            std::lock_guard lock(mu_);
            incoming_.push_back(&job);
        }
        curl_.multiWakeup(multi_);
        std::string piece;
        std::unique_lock lock(mu_);
        for (;;) {
            job.wake.wait(lock, [&] { return job.done || (inflow && !inflow->waiting.empty()); });
            // What came before the end is taken before the end is told.
            if (inflow == nullptr || inflow->waiting.empty()) return job.result;
            piece.swap(inflow->waiting);
            const bool resume = std::exchange(inflow->paused, false) && !job.done;
            if (resume) resume_.push_back(easy);
            lock.unlock();
            if (resume) curl_.multiWakeup(multi_);
            Status taken = inflow->refused ? Status(Ok{}) : inflow->sink->take(piece);
            piece.clear();
            lock.lock();
            if (!taken) inflow->refused = taken.error();
        }
    }

    // Called by the write callback, on the engine's thread: `n` bytes for the sink to take
    // (n returned), or for the transfer to pause with (CURL_WRITEFUNC_PAUSE: curl keeps them and
    // offers them again once resumed), or to end it with (0) once the sink has refused.
    std::size_t offer(Inflow& inflow, const char* data, std::size_t n) {
        std::lock_guard lock(mu_);
        if (inflow.refused) return 0;
        if (!inflow.waiting.empty() && inflow.waiting.size() + n > kInflowRoom) {
            inflow.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        const bool wake = inflow.waiting.empty();
        inflow.waiting.append(data, n);
        if (wake) inflow.wake->notify_one();
        return n;
    }

  private:
    // Each caller waits on its own job's condition, so that one transfer's turns wake nobody
    // else: woken on every turn of the loop, waiters would take the processor from the
    // transfers once per piece of body.
    struct Job {
        CURL* easy = nullptr;
        std::condition_variable wake;
        CURLcode result = CURLE_OK;
        bool done = false;
    };

    explicit Engine(const CurlApi& curl) : curl_(curl) {
        curl.globalInit(CURL_GLOBAL_DEFAULT);
        share_ = curl.shareInit();
        curl.shareSetopt(share_, CURLSHOPT_LOCKFUNC, &Engine::lock);
        curl.shareSetopt(share_, CURLSHOPT_UNLOCKFUNC, &Engine::unlock);
        curl.shareSetopt(share_, CURLSHOPT_USERDATA, this);
        curl.shareSetopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl.shareSetopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        multi_ = curl.multiInit();
        // Room for a connection to each of two hosts from every job a command runs at most,
        // whatever number of transfers happens to be in flight when one ends.
        curl.multiSetopt(multi_, CURLMOPT_MAXCONNECTS, 64L);
        // fixed text: the User-Agent every request carries
        userAgent_ = std::string("libcurl/") + curl.versionInfo(CURLVERSION_NOW)->version;
        thread_ = std::thread([this] { loop(); });
    }

    // Made after curl's own initialisation, so it is destroyed before curl's libraries clean
    // up at exit: the thread stops while everything it uses is still there.
    ~Engine() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        curl_.multiWakeup(multi_);
        if (thread_.joinable()) thread_.join();
        curl_.multiCleanup(multi_);
        curl_.shareCleanup(share_);
    }

    void loop() {
        std::vector<Job*> added;
        std::vector<CURL*> resume;
        for (;;) {
            {
                std::lock_guard lock(mu_);
                resume.swap(resume_);
                if (stopping_ && incoming_.empty() && added.empty()) return;
                for (Job* job : incoming_) {
                    curl_.easySetopt(job->easy, CURLOPT_PRIVATE, job);
                    CURLMcode mc = curl_.multiAddHandle(multi_, job->easy);
                    if (mc != CURLM_OK) {
                        job->result = CURLE_OUT_OF_MEMORY;
                        job->done = true;
                        job->wake.notify_one();
                        continue;
                    }
                    added.push_back(job);
                }
                incoming_.clear();
            }
            // Outside the lock: curl hands a resumed transfer its kept bytes at once.
            for (CURL* easy : resume) curl_.easyPause(easy, CURLPAUSE_CONT);
            resume.clear();
            int running = 0;
            curl_.multiPerform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_.multiInfoRead(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                char* priv = nullptr;
                curl_.easyGetinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
                auto* job = reinterpret_cast<Job*>(priv);
                CURLcode result = msg->data.result;
                curl_.multiRemoveHandle(multi_, msg->easy_handle);
                std::erase(added, job);
                std::lock_guard lock(mu_);
                std::erase(resume_, msg->easy_handle);  // a transfer ended while paused
                job->result = result;
                job->done = true;
                job->wake.notify_one();
            }
            // Woken by activity on a transfer, by curl's own timers, or by multiWakeup when a
            // transfer is handed in.
            curl_.multiPoll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Engine*>(self)->mutexes_[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Engine*>(self)->mutexes_[index(data)].unlock();
    }
    static size_t index(curl_lock_data data) {
        auto i = static_cast<size_t>(data);
        return i < CURL_LOCK_DATA_LAST ? i : 0;
    }

    const CurlApi& curl_;
    CURLSH* share_ = nullptr;
    CURLM* multi_ = nullptr;
    std::string userAgent_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;

    std::mutex mu_;
    std::vector<Job*> incoming_;
    std::vector<CURL*> resume_;  // paused transfers whose sink has made room
    bool stopping_ = false;
    std::thread thread_;
};

class Easy {
  public:
    explicit Easy(const CurlApi& curl) : curl_(curl), handle_(curl.easyInit()) {}
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;
    ~Easy() {
        if (handle_ != nullptr) curl_.easyCleanup(handle_);
    }
    CURL* get() const { return handle_; }

  private:
    const CurlApi& curl_;
    CURL* handle_;
};

class Slist {
  public:
    explicit Slist(const CurlApi& curl) : curl_(curl) {}
    Slist(const Slist&) = delete;
    Slist& operator=(const Slist&) = delete;
    ~Slist() { curl_.slistFreeAll(head); }
    void add(const std::string& line) {
        if (curl_slist* h = curl_.slistAppend(head, line.c_str())) head = h;
    }
    curl_slist* head = nullptr;

  private:
    const CurlApi& curl_;
};

// curl's connection time-out covers name lookup, TCP and TLS together, and curl records no
// time for the TCP connection alone until the handshake is over. For HTTPS the two limits are
// therefore kept here, with curl's own time-out as the outer bound of both: the sockets curl
// opens are watched, and the progress callback (called about once a second while connecting)
// ends the transfer when no socket has connected within the connection limit, or when the
// handshake after it outlasts its own. Through a proxy the handshake's clock also covers the
// CONNECT exchange.
struct ConnectWatch {
    enum class Outcome { Pending, Done, DialTimeout, HandshakeTimeout };

    const CurlApi* curl = nullptr;
    CURL* handle = nullptr;
    bool active = false;  // HTTPS only: plain HTTP needs no second limit
    Limits limits;
    std::chrono::steady_clock::time_point start;
    std::vector<curl_socket_t> sockets;
    std::optional<std::chrono::steady_clock::time_point> connectedAt;
    Outcome outcome = Outcome::Pending;
};

curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* addr) {
    curl_socket_t s = ::socket(addr->family, addr->socktype, addr->protocol);
    if (s != CURL_SOCKET_BAD) static_cast<ConnectWatch*>(user)->sockets.push_back(s);
    return s;
}

bool isConnected(curl_socket_t s) {
    sockaddr_storage peer{};
    socklen_t len = sizeof(peer);
    return ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

// Whether the connection phase has outlasted its limits; true ends the transfer.
bool connectOverdue(ConnectWatch* w) {
    if (!w->active || w->outcome != ConnectWatch::Outcome::Pending) return false;
    // A reused connection, or a handshake that is over, starts the transfer proper.
    curl_off_t appconnect = 0, pretransfer = 0;
    w->curl->easyGetinfo(w->handle, CURLINFO_APPCONNECT_TIME_T, &appconnect);
    w->curl->easyGetinfo(w->handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (appconnect != 0 || pretransfer != 0) {
        w->outcome = ConnectWatch::Outcome::Done;
        return false;
    }
    auto now = std::chrono::steady_clock::now();
    if (!w->connectedAt && std::any_of(w->sockets.begin(), w->sockets.end(), isConnected)) {
        w->connectedAt = now;
    }
    if (!w->connectedAt && now - w->start > w->limits.connect) {
        w->outcome = ConnectWatch::Outcome::DialTimeout;
        return true;
    }
    if (w->connectedAt && now - *w->connectedAt > w->limits.tlsHandshake) {
        w->outcome = ConnectWatch::Outcome::HandshakeTimeout;
        return true;
    }
    return false;
}

// Once the connection is ready for the request, the transfer must keep moving: the progress
// callback ends it when no byte has gone either way within the idle limit. Before that, the
// connect watch and curl's connection time-out are in charge.
struct IdleWatch {
    std::chrono::milliseconds limit{0};  // zero: none
    bool started = false;
    bool expired = false;
    std::chrono::steady_clock::time_point lastMoved;
    curl_off_t sent = 0, received = 0;
};

struct Transfer {
    Engine* engine = nullptr;
    Response response;
    bool headersDone = false;  // the final answer's header block is complete
    bool tooLarge = false;     // the body outgrew the limit and was refused
    std::size_t maxBody = 0;
    std::size_t received = 0;  // of the body, as it came
    Inflow inflow;             // with a sink: the body's way to it
    bool sinkAsked = false;
    bool sinkTakes = false;
    BodySource* stream = nullptr;
    std::optional<Error> streamFailed;  // why the body could not be made; it ends the transfer
    Observer* observer = nullptr;
    ConnectWatch watch;
    IdleWatch idle;
};

// Whether the transfer has been still for longer than its idle limit; true ends it. Header
// lines count as movement too (onHeader); curl's counters cover the bodies only.
bool idleTooLong(Transfer* t, curl_off_t dlnow, curl_off_t ulnow) {
    IdleWatch& w = t->idle;
    if (w.limit.count() <= 0) return false;
    auto now = std::chrono::steady_clock::now();
    if (!w.started) {
        curl_off_t pretransfer = 0;
        t->watch.curl->easyGetinfo(t->watch.handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer == 0 && dlnow == 0 && ulnow == 0 && !t->headersDone) return false;
        w.started = true;
        w.lastMoved = now;
    }
    if (ulnow != w.sent || dlnow != w.received) {
        w.sent = ulnow;
        w.received = dlnow;
        w.lastMoved = now;
    }
    w.expired = now - w.lastMoved >= w.limit;
    return w.expired;
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
               curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (connectOverdue(&t->watch)) return 1;
    if (idleTooLong(t, dlnow, ulnow)) return 1;
    if (t->observer != nullptr) {
        Progress p;
        p.sent = static_cast<std::uint64_t>(std::max<curl_off_t>(ulnow, 0));
        p.toSend = static_cast<std::uint64_t>(std::max<curl_off_t>(ultotal, 0));
        p.received = static_cast<std::uint64_t>(std::max<curl_off_t>(dlnow, 0));
        if (dltotal > 0) p.toReceive = static_cast<std::uint64_t>(dltotal);
        t->observer->progress(p);
    }
    return 0;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    std::string_view trimmed = trimOws(line);
    t->idle.lastMoved = std::chrono::steady_clock::now();
    if (line.starts_with("HTTP/")) {
        // A new block: an interim 1xx answer or the final one.
        t->response.headers.clear();
        t->headersDone = false;
        size_t sp = line.find(' ');
        int status = 0;
        for (size_t i = sp == std::string_view::npos ? line.size() : sp + 1;
             i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
            status = status * 10 + (line[i] - '0');
        }
        t->response.status = status;
    } else if (trimmed.empty()) {
        if (t->response.status >= 200) t->headersDone = true;
        // Once, for the final answer: trailers after a chunked body end with an empty line too.
        if (t->headersDone && t->inflow.sink != nullptr && !t->sinkAsked) {
            t->sinkAsked = true;
            t->sinkTakes = t->inflow.sink->open(t->response);
        }
    } else if (size_t colon = trimmed.find(':'); colon != std::string_view::npos) {
        t->response.headers.push_back({std::string(trimmed.substr(0, colon)),
                                       std::string(trimOws(trimmed.substr(colon + 1)))});
    }
    return size * n;
}

// Room for the body the answer announces, so it is not copied again each time it outgrows its
// buffer; never more than the limit, so what it holds stays within the limit whatever the sender
// claims. Untouched, the room costs no memory: a body that stops short only leaves it unused.
void reserveAnnounced(Transfer& t) {
    if (auto n = t.response.announcedLength()) {
        t.response.body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*n, t.maxBody)));
    }
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * n;
    if (length > t->maxBody - t->received) {
        t->tooLarge = true;
        return 0;  // not all taken: curl ends the transfer
    }
    if (t->sinkTakes) {
        const std::size_t taken = t->engine->offer(t->inflow, data, length);
        if (taken == length) t->received += length;
        return taken;
    }
    if (t->response.body.empty()) reserveAnnounced(*t);
    t->response.body.append(data, length);
    t->received += length;
    return length;
}

// curl asks for the body a piece at a time, straight into its own send buffer.
size_t onRead(char* out, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    auto got = t->stream->read(out, size * n);
    if (!got) {
        t->streamFailed = got.error();
        return CURL_READFUNC_ABORT;
    }
    return *got;
}

// curl rewinds the body itself when it sends the request again on a new connection, after a
// reused one broke before any answer; the body starts again from its first byte, nowhere else.
int onSeek(void* user, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(user);
    if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    if (Status s = t->stream->rewind(); !s) {
        t->streamFailed = s.error();
        return CURL_SEEKFUNC_FAIL;
    }
    return CURL_SEEKFUNC_OK;
}

// Faults that another attempt may not meet: the connection could not be made or broke, or the
// server did not answer in time. A refused certificate, an unknown host or a malformed answer
// would only come back.
bool isTransient(CURLcode rc, const Transfer& t) {
    switch (rc) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return true;
        case CURLE_ABORTED_BY_CALLBACK:
            return t.idle.expired || t.watch.outcome == ConnectWatch::Outcome::DialTimeout ||
                   t.watch.outcome == ConnectWatch::Outcome::HandshakeTimeout;
        default:
            return false;
    }
}

// fixed text: each reason as peers word it
std::string errnoText(long err) {
#ifdef _WIN32
    // curl reports Winsock's codes here, which the C library cannot name; they read as their
    // POSIX twins do, so the messages are the same on every system.
    switch (err) {
        case WSAECONNREFUSED:
            return "connection refused";
        case WSAECONNRESET:
            return "connection reset by peer";
        case WSAECONNABORTED:
            return "software caused connection abort";
        case WSAETIMEDOUT:
            return "connection timed out";
        case WSAENETUNREACH:
            return "network is unreachable";
        case WSAEHOSTUNREACH:
            return "no route to host";
        case WSAENETDOWN:
            return "network is down";
        case WSAEADDRNOTAVAIL:
            return "cannot assign requested address";
        case WSAESHUTDOWN:
            return "broken pipe";
        default:
            break;
    }
#endif
    std::string s = std::strerror(static_cast<int>(err));
    if (!s.empty()) s[0] = lower(s[0]);
    return s;
}

// "60 s", or "300 ms" for a limit that is no whole number of seconds.
// fixed text
std::string duration(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

// A short, human reason for a failed transfer.
// fixed text: every reason below
std::string reasonFor(const CurlApi& curl, CURLcode rc, CURL* h, const char* errbuf, const Hop& hop,
                      const Transfer& t) {
    std::string detail = errbuf != nullptr ? errbuf : "";
    if (detail.empty()) detail = curl.easyStrerror(rc);
    UrlParts target = splitUrl(hop.url);
    UrlParts via = hop.proxy ? splitUrl(*hop.proxy) : target;
    if (hop.proxy && via.scheme.empty()) via = splitUrl("http://" + *hop.proxy);
    std::string dialPrefix = hop.proxy ? "proxyconnect tcp: " : "";
    std::string address =
        (via.host.find(':') != std::string::npos ? "[" + via.host + "]" : via.host) + ":" +
        via.defaultedPort();
    long osErrno = 0;
    curl.easyGetinfo(h, CURLINFO_OS_ERRNO, &osErrno);
    switch (rc) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "unsupported protocol scheme " + quote(target.scheme);
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
            return dialPrefix + "dial tcp: lookup " + via.host + ": no such host";
        case CURLE_COULDNT_CONNECT:
            return dialPrefix + "dial tcp " + address +
                   ": connect: " + (osErrno != 0 ? errnoText(osErrno) : detail);
        case CURLE_OPERATION_TIMEDOUT: {
            // Once connected, only the bound on the whole request ends a transfer this way.
            curl_off_t connected = 0;
            curl.easyGetinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
            if (t.watch.limits.total.count() > 0 && connected != 0) return "request timed out";
            return dialPrefix + "dial tcp " + address + ": i/o timeout";
        }
        case CURLE_ABORTED_BY_CALLBACK:
            if (t.idle.expired) {
                return "idle timeout: nothing sent or received for " + duration(t.idle.limit);
            }
            if (t.watch.outcome == ConnectWatch::Outcome::HandshakeTimeout) {
                return "TLS handshake timeout";
            }
            if (t.watch.outcome == ConnectWatch::Outcome::DialTimeout) {
                return dialPrefix + "dial tcp " + address + ": i/o timeout";
            }
            return detail;
        case CURLE_PEER_FAILED_VERIFICATION:
            return "tls: failed to verify certificate: " + detail;
        case CURLE_SSL_CACERT_BADFILE:
            return "tls: cannot load the trusted certificates: " + detail;
        case CURLE_SSL_CONNECT_ERROR:
            return "tls: handshake failed: " + detail;
        case CURLE_GOT_NOTHING:
            return "EOF";
        case CURLE_PARTIAL_FILE:
            return "unexpected EOF";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            if (osErrno != 0)
                return (rc == CURLE_SEND_ERROR ? "write: " : "read: ") + errnoText(osErrno);
            return detail;
        case CURLE_WEIRD_SERVER_REPLY:
            return "malformed HTTP response: " + detail;
        default:
            return detail;
    }
}

}  // namespace

// fixed text: its reasons and the request's headers
HopResult perform(const CurlApi& curl, const Hop& hop, const Trust& trust, const Limits& limits) {
    Engine& engine = Engine::get(curl);
    Easy easy(curl);
    CURL* h = easy.get();
    if (h == nullptr) return {std::nullopt, "cannot start a transfer"};
    Transfer t;
    t.engine = &engine;
    t.inflow.sink = hop.sink;
    t.maxBody = limits.maxBody;
    t.observer = hop.observer;
    t.watch.curl = &curl;
    t.watch.handle = h;
    t.watch.active = splitUrl(hop.url).scheme == "https";
    t.watch.limits = limits;
    t.watch.start = std::chrono::steady_clock::now();
    t.idle.limit = limits.idleTransfer;
    std::array<char, CURL_ERROR_SIZE> errbuf{};

    curl.easySetopt(h, CURLOPT_SHARE, engine.share());
    curl.easySetopt(h, CURLOPT_URL, hop.url.c_str());
    curl.easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easySetopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl.easySetopt(h, CURLOPT_NOSIGNAL, 1L);
    curl.easySetopt(h, CURLOPT_ERRORBUFFER, errbuf.data());
    curl.easySetopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    if (hop.ownConnection) {
        curl.easySetopt(h, CURLOPT_FRESH_CONNECT, 1L);
        curl.easySetopt(h, CURLOPT_FORBID_REUSE, 1L);
        // Another transfer could join an HTTP/2 connection while this one runs, and to curl a
        // connection another transfer has used counts as reused.
        curl.easySetopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    } else {
        curl.easySetopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    }
    curl.easySetopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    std::chrono::milliseconds connectPhase = limits.connect;
    if (t.watch.active) connectPhase += limits.tlsHandshake;
    curl.easySetopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectPhase.count()));
    curl.easySetopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(limits.idleConnection.count()));
    curl.easySetopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl.easySetopt(h, CURLOPT_USERAGENT, engine.userAgent().c_str());
    // An empty proxy and an empty exception list keep curl from reading the process
    // environment: the proxy was chosen from the client's Env already.
    curl.easySetopt(h, CURLOPT_PROXY, hop.proxy ? hop.proxy->c_str() : "");
    curl.easySetopt(h, CURLOPT_NOPROXY, "");
    curl.easySetopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl.easySetopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easySetopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trust.caFile.empty()) curl.easySetopt(h, CURLOPT_CAINFO, trust.caFile.c_str());
    if (!trust.caDir.empty()) curl.easySetopt(h, CURLOPT_CAPATH, trust.caDir.c_str());
    curl.easySetopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl.easySetopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl.easySetopt(h, CURLOPT_HEADERDATA, &t);
    curl.easySetopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl.easySetopt(h, CURLOPT_WRITEDATA, &t);
    curl.easySetopt(h, CURLOPT_NOPROGRESS, 0L);
    curl.easySetopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl.easySetopt(h, CURLOPT_XFERINFODATA, &t);
    curl.easySetopt(h, CURLOPT_OPENSOCKETFUNCTION, &onOpenSocket);
    curl.easySetopt(h, CURLOPT_OPENSOCKETDATA, &t.watch);

    std::optional<std::uint64_t> bodySize;
    if (hop.stream != nullptr) {
        if (Status s = hop.stream->rewind(); !s) return {std::nullopt, s.error().text()};
        t.stream = hop.stream;
        bodySize = hop.stream->size();
        curl.easySetopt(h, CURLOPT_POST, 1L);
        curl.easySetopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(*bodySize));
        // Four times curl's own: a turn of the transfer loop (poll, progress, read, send) then
        // moves a quarter megabyte, and the loop costs less than the bytes it moves.
        curl.easySetopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
        curl.easySetopt(h, CURLOPT_READFUNCTION, &onRead);
        curl.easySetopt(h, CURLOPT_READDATA, &t);
        curl.easySetopt(h, CURLOPT_SEEKFUNCTION, &onSeek);
        curl.easySetopt(h, CURLOPT_SEEKDATA, &t);
        if (hop.method != "POST") curl.easySetopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    } else if (hop.body != nullptr) {
        bodySize = hop.body->size();
        curl.easySetopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
        curl.easySetopt(h, CURLOPT_POSTFIELDS, hop.body->data());
        if (hop.method != "POST") curl.easySetopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    } else if (hop.method == "HEAD") {
        curl.easySetopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl.easySetopt(h, CURLOPT_HTTPGET, 1L);
        if (hop.method != "GET") curl.easySetopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }

    // The operation's headers in their order; then what curl would add on its own is either
    // stated here or switched off, so the request carries nothing we did not choose.
    Slist list(curl);
    bool hasAccept = false, hasContentType = false;
    for (const auto& hd : *hop.headers) {
        hasAccept = hasAccept || hd.name == "Accept";
        hasContentType = hasContentType || hd.name == "Content-Type";
        // "Name;" is curl's spelling of a header with an empty value.
        list.add(hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value);
    }
    if (bodySize) list.add("Content-Length: " + std::to_string(*bodySize));
    if (hop.askGzip) list.add("Accept-Encoding: gzip");
    if (!hasAccept) list.add("Accept:");
    if (bodySize && !hasContentType) list.add("Content-Type:");
    list.add("Expect:");
    curl.easySetopt(h, CURLOPT_HTTPHEADER, list.head);

    CURLcode rc = engine.run(h, hop.sink != nullptr ? &t.inflow : nullptr);
    // Whatever the server made of a body cut short, the request was not the one meant.
    if (t.streamFailed) return {std::nullopt, t.streamFailed->text(), false};
    // The sink holds why it refused the body; the answer stands as it came.
    if (rc == CURLE_OK || t.inflow.refused) return {std::move(t.response), {}, false};
    if (t.tooLarge) {
        t.response.bodyError = Error(std::string(kBodyTooLarge));
        return {std::move(t.response), {}, false};
    }
    std::string reason = reasonFor(curl, rc, h, errbuf.data(), hop, t);
    if (t.headersDone) {
        t.response.bodyError = Error(reason);
        return {std::move(t.response), {}, isTransient(rc, t)};
    }
    return {std::nullopt, std::move(reason), isTransient(rc, t)};
}

}  // namespace ew::http
