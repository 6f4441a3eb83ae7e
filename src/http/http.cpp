// The HTTP client on libcurl. One configuration for the whole program:
// - no overall time-out; connecting (name lookup included) is limited, and so is the TLS
//   handshake;
// - every Client of the process shares one connection pool (a curl share handle holding the
//   connection cache, name cache and TLS sessions); idle connections are not reused after a
//   while and are closed then;
// - proxies come from the Env given to the Client, never from the process environment behind
//   our back, and never serve localhost or loopback addresses;
// - HTTP/1.1, HTTP/2 when a TLS server offers it; no cookies; certificates always verified;
// - redirects are followed here, not by curl, so which headers travel and how the method
//   changes stay under our control;
// - gzip is asked for and undone here when the request names no encoding of its own.
#include "http/http.hpp"

#include <curl/curl.h>
#include <zlib.h>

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
#include <cstring>
#include <memory>
#include <mutex>

namespace ew::http {
namespace {

constexpr int kMaxRedirects = 10;

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool equalFold(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lower(x) == lower(y); });
}

bool isTokenChar(unsigned char c) {
    if (std::isalnum(c)) return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

std::string_view trimOws(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// A text in double quotes with backslash escapes, for error messages.
std::string quote(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// ---- URLs ----

// The pieces of an absolute URL this client needs; nothing is decoded.
struct UrlParts {
    std::string scheme;  // lower case, empty when the URL has none
    std::string userinfo;
    std::string host;  // lower case, IPv6 without brackets
    std::string port;  // as written, empty when absent
    bool hasAuthority = false;

    std::string defaultedPort() const {
        if (!port.empty()) return port;
        return scheme == "https" ? "443" : "80";
    }
};

// Splits a URL the way a request needs it. A scheme is letters, digits, '+', '-' and '.' before
// the first ':', starting with a letter; a URL without one has no authority either.
UrlParts splitUrl(std::string_view url) {
    UrlParts u;
    size_t i = 0;
    while (i < url.size() && (std::isalpha(static_cast<unsigned char>(url[i])) ||
                              (i > 0 && (std::isdigit(static_cast<unsigned char>(url[i])) ||
                                         url[i] == '+' || url[i] == '-' || url[i] == '.')))) {
        ++i;
    }
    std::string_view rest = url;
    if (i > 0 && i < url.size() && url[i] == ':') {
        u.scheme = lowered(url.substr(0, i));
        rest = url.substr(i + 1);
    }
    if (u.scheme.empty() || rest.substr(0, 2) != "//") return u;
    u.hasAuthority = true;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
        u.userinfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
    }
    std::string_view hostport = authority;
    if (!hostport.empty() && hostport.front() == '[') {
        size_t close = hostport.find(']');
        u.host = lowered(hostport.substr(
            1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        if (close != std::string_view::npos && close + 1 < hostport.size() &&
            hostport[close + 1] == ':') {
            u.port = hostport.substr(close + 2);
        }
    } else if (size_t colon = hostport.rfind(':'); colon != std::string_view::npos) {
        u.host = lowered(hostport.substr(0, colon));
        u.port = hostport.substr(colon + 1);
    } else {
        u.host = lowered(hostport);
    }
    return u;
}

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The reason a URL cannot be made into a request, or nothing. Lenient on purpose: an unknown
// scheme or a missing host parse, and fail only when the request is sent.
std::optional<std::string> urlProblem(std::string_view url) {
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7f) return "invalid control character in URL";
    }
    if (!url.empty() && url.front() == ':') return "missing protocol scheme";
    // Escapes must be complete outside the query, whose text is sent as it is.
    std::string_view beforeQuery = url.substr(0, url.find('?'));
    std::string_view fragment;
    if (size_t hash = url.find('#'); hash != std::string_view::npos) {
        fragment = url.substr(hash + 1);
        beforeQuery = beforeQuery.substr(0, std::min(beforeQuery.size(), hash));
    }
    for (std::string_view part : {beforeQuery, fragment}) {
        for (size_t i = 0; i < part.size(); ++i) {
            if (part[i] != '%') continue;
            if (i + 2 >= part.size() || !isHex(part[i + 1]) || !isHex(part[i + 2])) {
                return "invalid URL escape " + quote(part.substr(i, 3));
            }
        }
    }
    UrlParts u = splitUrl(url);
    if (!u.hasAuthority) return std::nullopt;
    std::string_view rest = url.substr(url.find("//") + 2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return "missing ']' in host";
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            return "invalid port " + quote(after) + " after host";
        }
    }
    for (char c : u.port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return "invalid port " + quote(":" + u.port) + " after host";
        }
    }
    for (char c : u.host) {
        if (c == ' ' || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' ||
            c == '\\' || c == '^' || c == '`') {
            return "invalid character " + quote(std::string(1, c)) + " in host name";
        }
    }
    return std::nullopt;
}

// The URL with its password hidden, for error texts.
std::string redacted(std::string_view url) {
    UrlParts u = splitUrl(url);
    size_t colon = u.userinfo.find(':');
    if (colon == std::string::npos) return std::string(url);
    size_t start = url.find("//") + 2 + colon + 1;
    size_t end = url.find("//") + 2 + u.userinfo.size();
    return std::string(url.substr(0, start)) + "***" + std::string(url.substr(end));
}

bool isLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8 in dotted form.
    int parts = 0, value = -1;
    bool first127 = false;
    for (size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '.') {
            if (value < 0 || value > 255) return false;
            if (parts == 0) first127 = value == 127;
            ++parts;
            value = -1;
        } else if (std::isdigit(static_cast<unsigned char>(host[i]))) {
            value = (value < 0 ? 0 : value * 10) + (host[i] - '0');
            if (value > 255) return false;
        } else {
            return false;
        }
    }
    return parts == 4 && first127;
}

// An IPv4 address as a number, or nothing.
std::optional<uint32_t> ipv4(std::string_view s) {
    uint32_t out = 0;
    int parts = 0;
    while (parts < 4) {
        size_t n = 0;
        uint32_t v = 0;
        while (n < s.size() && n < 4 && std::isdigit(static_cast<unsigned char>(s[n]))) {
            v = v * 10 + static_cast<uint32_t>(s[n] - '0');
            ++n;
        }
        if (n == 0 || n > 3 || v > 255) return std::nullopt;
        out = out << 8 | v;
        s.remove_prefix(n);
        if (++parts < 4) {
            if (s.empty() || s.front() != '.') return std::nullopt;
            s.remove_prefix(1);
        }
    }
    if (!s.empty()) return std::nullopt;
    return out;
}

// One NO_PROXY entry: "*", an IPv4 address or CIDR block, or a domain (matching itself and
// its subdomains, or only subdomains when written with a leading "." or "*."), each with an
// optional port.
bool noProxyMatches(std::string_view entry, const std::string& host, const std::string& port) {
    if (entry == "*") return true;
    if (size_t slash = entry.find('/'); slash != std::string_view::npos) {
        auto net = ipv4(entry.substr(0, slash));
        auto ip = ipv4(host);
        std::string_view bitsText = entry.substr(slash + 1);
        int bits = 0;
        for (char c : bitsText) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            bits = bits * 10 + (c - '0');
            if (bits > 32) return false;
        }
        if (!net || !ip || bitsText.empty()) return false;
        uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
        return (*net & mask) == (*ip & mask);
    }
    std::string_view name = entry, wantPort;
    if (!name.empty() && name.front() == '[') {
        size_t close = name.find(']');
        if (close == std::string_view::npos) return false;
        if (close + 1 < name.size() && name[close + 1] == ':') wantPort = name.substr(close + 2);
        name = name.substr(1, close - 1);
    } else if (size_t colon = name.rfind(':');
               colon != std::string_view::npos && name.find(':') == colon) {
        wantPort = name.substr(colon + 1);
        name = name.substr(0, colon);
    }
    if (!wantPort.empty() && wantPort != port) return false;
    if (ipv4(name) || name.find(':') != std::string_view::npos) return name == host;
    bool subdomainsOnly = false;
    if (name.substr(0, 2) == "*.") name.remove_prefix(1);
    if (!name.empty() && name.front() == '.') {
        subdomainsOnly = true;
        name.remove_prefix(1);
    }
    if (name.empty()) return false;
    if (!subdomainsOnly && host == name) return true;
    return host.size() > name.size() && host.ends_with(name) &&
           host[host.size() - name.size() - 1] == '.';
}

// Whether the credential headers may follow a redirect from `from` to `to`: the same host or
// a subdomain of it, ports not considered.
bool sameOrSubdomain(const std::string& from, const std::string& to) {
    if (to == from) return true;
    if (to.find(':') != std::string::npos) return false;  // an IPv6 address has no subdomains
    return to.size() > from.size() && to.ends_with(from) && to[to.size() - from.size() - 1] == '.';
}

// Headers that carry a credential: they never follow a redirect to another host. An API key
// header is one as much as Authorization is.
bool isCredential(std::string_view canonicalName) {
    for (std::string_view n :
         {"Authorization", "Www-Authenticate", "Cookie", "Cookie2", "Apikey", "X-Api-Key"}) {
        if (canonicalName == n) return true;
    }
    return false;
}

// ---- The shared pool ----

// Initialises curl on first use (never at start-up) and holds the share handle through which
// every transfer of the process finds the connections, names and TLS sessions of earlier ones.
class Pool {
  public:
    static Pool& get() {
        static Pool pool;
        return pool;
    }

    CURLSH* share() const { return share_; }
    const std::string& userAgent() const { return userAgent_; }

  private:
    Pool() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        share_ = curl_share_init();
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Pool::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        userAgent_ = std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
    }
    ~Pool() { curl_share_cleanup(share_); }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Pool*>(self)->mutexes_[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Pool*>(self)->mutexes_[index(data)].unlock();
    }
    static size_t index(curl_lock_data data) {
        auto i = static_cast<size_t>(data);
        return i < CURL_LOCK_DATA_LAST ? i : 0;
    }

    CURLSH* share_ = nullptr;
    std::string userAgent_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
class Slist {
  public:
    Slist() = default;
    Slist(const Slist&) = delete;
    Slist& operator=(const Slist&) = delete;
    ~Slist() { curl_slist_free_all(head); }
    void add(const std::string& line) {
        if (curl_slist* h = curl_slist_append(head, line.c_str())) head = h;
    }
    curl_slist* head = nullptr;
};

// ---- gzip ----

struct Inflated {
    std::string data;
    std::optional<std::string> error;
};

// Undoes gzip, members one after another.
Inflated gunzip(std::string_view in) {
    Inflated out;
    if (in.empty()) return out;
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return {{}, "gzip: cannot start the decoder"};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    std::array<char, 65536> buf;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(buf.data());
        z.avail_out = static_cast<uInt>(buf.size());
        int rc = inflate(&z, Z_NO_FLUSH);
        out.data.append(buf.data(), buf.size() - z.avail_out);
        if (rc == Z_STREAM_END) {
            if (z.avail_in == 0) break;
            inflateReset(&z);
            continue;
        }
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR && z.avail_in == 0) {
            out.error = "unexpected EOF";
        } else {
            std::string_view msg = z.msg != nullptr ? z.msg : "";
            if (msg == "incorrect header check" || msg == "unknown compression method") {
                out.error = "gzip: invalid header";
            } else if (msg == "incorrect data check" || msg == "incorrect length check") {
                out.error = "gzip: invalid checksum";
            } else {
                out.error = "flate: corrupt input";
            }
        }
        break;
    }
    inflateEnd(&z);
    return out;
}

// ---- One request without redirects ----

struct Hop {
    std::string method;
    std::string url;
    const std::vector<Header>* headers = nullptr;  // canonical names, credentials filtered
    const std::string* body = nullptr;             // nullptr: no body
    bool askGzip = false;
    std::optional<std::string> proxy;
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

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* w = static_cast<ConnectWatch*>(user);
    if (!w->active || w->outcome != ConnectWatch::Outcome::Pending) return 0;
    // A reused connection, or a handshake that is over, starts the transfer proper.
    curl_off_t appconnect = 0, pretransfer = 0;
    curl_easy_getinfo(w->handle, CURLINFO_APPCONNECT_TIME_T, &appconnect);
    curl_easy_getinfo(w->handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (appconnect != 0 || pretransfer != 0) {
        w->outcome = ConnectWatch::Outcome::Done;
        return 0;
    }
    auto now = std::chrono::steady_clock::now();
    if (!w->connectedAt && std::any_of(w->sockets.begin(), w->sockets.end(), isConnected)) {
        w->connectedAt = now;
    }
    if (!w->connectedAt && now - w->start > w->limits.connect) {
        w->outcome = ConnectWatch::Outcome::DialTimeout;
        return 1;
    }
    if (w->connectedAt && now - *w->connectedAt > w->limits.tlsHandshake) {
        w->outcome = ConnectWatch::Outcome::HandshakeTimeout;
        return 1;
    }
    return 0;
}

struct Transfer {
    Response response;
    bool headersDone = false;  // the final answer's header block is complete
    ConnectWatch watch;
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    std::string_view trimmed = trimOws(line);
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
    } else if (size_t colon = trimmed.find(':'); colon != std::string_view::npos) {
        t->response.headers.push_back({std::string(trimmed.substr(0, colon)),
                                       std::string(trimOws(trimmed.substr(colon + 1)))});
    }
    return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
    static_cast<Transfer*>(user)->response.body.append(data, size * n);
    return size * n;
}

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

// A short, human reason for a failed transfer.
std::string reasonFor(CURLcode rc, CURL* h, const char* errbuf, const Hop& hop, const Transfer& t) {
    std::string detail = errbuf != nullptr ? errbuf : "";
    if (detail.empty()) detail = curl_easy_strerror(rc);
    UrlParts target = splitUrl(hop.url);
    UrlParts via = hop.proxy ? splitUrl(*hop.proxy) : target;
    if (hop.proxy && via.scheme.empty()) via = splitUrl("http://" + *hop.proxy);
    std::string dialPrefix = hop.proxy ? "proxyconnect tcp: " : "";
    std::string address =
        (via.host.find(':') != std::string::npos ? "[" + via.host + "]" : via.host) + ":" +
        via.defaultedPort();
    long osErrno = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
    switch (rc) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "unsupported protocol scheme " + quote(target.scheme);
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
            return dialPrefix + "dial tcp: lookup " + via.host + ": no such host";
        case CURLE_COULDNT_CONNECT:
            return dialPrefix + "dial tcp " + address +
                   ": connect: " + (osErrno != 0 ? errnoText(osErrno) : detail);
        case CURLE_OPERATION_TIMEDOUT:
            return dialPrefix + "dial tcp " + address + ": i/o timeout";
        case CURLE_ABORTED_BY_CALLBACK:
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

// The transfer result of one hop: a response (perhaps with a body error) or the reason no
// response came.
struct HopResult {
    std::optional<Response> response;
    std::string reason;
};

HopResult perform(const Hop& hop, const std::string& caFile, const std::string& caDir,
                  const Limits& limits) {
    Pool& pool = Pool::get();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return {std::nullopt, "cannot start a transfer"};
    CURL* h = easy.get();
    Transfer t;
    t.watch.handle = h;
    t.watch.active = splitUrl(hop.url).scheme == "https";
    t.watch.limits = limits;
    t.watch.start = std::chrono::steady_clock::now();
    std::array<char, CURL_ERROR_SIZE> errbuf{};

    curl_easy_setopt(h, CURLOPT_SHARE, pool.share());
    curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf.data());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 0L);
    std::chrono::milliseconds connectPhase = limits.connect;
    if (t.watch.active) connectPhase += limits.tlsHandshake;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectPhase.count()));
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(limits.idleConnection.count()));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, pool.userAgent().c_str());
    // An empty proxy and an empty exception list keep curl from reading the process
    // environment: the proxy was chosen from the client's Env already.
    curl_easy_setopt(h, CURLOPT_PROXY, hop.proxy ? hop.proxy->c_str() : "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    if (!caDir.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, caDir.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t.watch);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &onOpenSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &t.watch);

    if (hop.body != nullptr) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, hop.body->data());
        if (hop.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    } else if (hop.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        if (hop.method != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }

    // The operation's headers in their order; then what curl would add on its own is either
    // stated here or switched off, so the request carries nothing we did not choose.
    Slist list;
    bool hasAccept = false, hasContentType = false;
    for (const auto& hd : *hop.headers) {
        hasAccept = hasAccept || hd.name == "Accept";
        hasContentType = hasContentType || hd.name == "Content-Type";
        // "Name;" is curl's spelling of a header with an empty value.
        list.add(hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value);
    }
    if (hop.body != nullptr) list.add("Content-Length: " + std::to_string(hop.body->size()));
    if (hop.askGzip) list.add("Accept-Encoding: gzip");
    if (!hasAccept) list.add("Accept:");
    if (hop.body != nullptr && !hasContentType) list.add("Content-Type:");
    list.add("Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.head);

    CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK) return {std::move(t.response), {}};
    std::string reason = reasonFor(rc, h, errbuf.data(), hop, t);
    if (t.headersDone) {
        t.response.bodyError = Error(reason);
        return {std::move(t.response), {}};
    }
    return {std::nullopt, std::move(reason)};
}

std::string opName(std::string_view method) {
    std::string op = lowered(method);
    if (!op.empty()) op[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(op[0])));
    return op;
}

bool validHeaderValue(std::string_view v) {
    return std::none_of(v.begin(), v.end(),
                        [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

}  // namespace

std::string canonicalHeaderName(std::string_view name) {
    std::string out(name);
    if (out.empty() ||
        !std::all_of(out.begin(), out.end(), [](char c) { return isTokenChar(c); })) {
        return out;
    }
    bool upper = true;
    for (char& c : out) {
        c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : lower(c);
        upper = c == '-';
    }
    return out;
}

Result<Request> NewRequest(std::string method, std::string url, std::string body) {
    if (auto problem = urlProblem(url)) return Error("parse " + quote(url) + ": " + *problem);
    return Request{std::move(method), std::move(url), {}, std::move(body)};
}

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (equalFold(h.name, name)) return h.value;
    }
    return std::nullopt;
}

ProxySettings ProxySettings::fromEnv(const Env& env) {
    auto any = [&](std::string_view upper, std::string_view lowerName) {
        std::string v = env.value(upper);
        return v.empty() ? env.value(lowerName) : v;
    };
    return {any("HTTP_PROXY", "http_proxy"), any("HTTPS_PROXY", "https_proxy"),
            any("NO_PROXY", "no_proxy")};
}

std::optional<std::string> ProxySettings::proxyFor(std::string_view url) const {
    UrlParts u = splitUrl(url);
    if (u.scheme != "http" && u.scheme != "https") return std::nullopt;
    const std::string& proxy = u.scheme == "https" ? httpsProxy : httpProxy;
    if (proxy.empty() || u.host.empty() || isLoopback(u.host)) return std::nullopt;
    std::string port = u.defaultedPort();
    std::string_view list = noProxy;
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string entry = lowered(trimOws(list.substr(0, comma)));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (!entry.empty() && noProxyMatches(entry, u.host, port)) return std::nullopt;
    }
    // A proxy given as host:port means plain HTTP; SOCKS 5 resolves names at the proxy.
    UrlParts p = splitUrl(proxy);
    if (p.scheme == "socks5") return "socks5h" + proxy.substr(proxy.find(':'));
    if (p.scheme == "http" || p.scheme == "https" || p.scheme == "socks5h") return proxy;
    return "http://" + proxy;
}

Client::Client(const Env& env, Limits limits)
    : proxies_(ProxySettings::fromEnv(env)),
      caFile_(env.value("SSL_CERT_FILE")),
      caDir_(env.value("SSL_CERT_DIR")),
      limits_(limits) {}

Result<Response> Client::send(const Request& request) const {
    const std::string op = opName(request.method.empty() ? "GET" : request.method);
    auto fail = [&](const std::string& url, const std::string& reason) {
        return Error(op + " " + quote(redacted(url)) + ": " + reason);
    };

    // The operation's headers, canonical, with a repeated name keeping its first place.
    std::vector<Header> headers;
    bool namesEncoding = false;
    for (const auto& h : request.headers) {
        std::string name = canonicalHeaderName(h.name);
        if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
            return fail(request.url, "invalid header field name " + quote(h.name));
        }
        if (!validHeaderValue(h.value)) {
            return fail(request.url, "invalid header field value for " + quote(name));
        }
        namesEncoding = namesEncoding || name == "Accept-Encoding";
        auto same = std::find_if(headers.begin(), headers.end(),
                                 [&](const Header& x) { return x.name == name; });
        if (same != headers.end()) {
            same->value = h.value;
        } else {
            headers.push_back({std::move(name), h.value});
        }
    }

    std::string method = request.method.empty() ? "GET" : request.method;
    std::string url = request.url;
    bool withBody =
        !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
    bool credentialsDropped = false;

    for (int redirects = 0;; ++redirects) {
        if (auto problem = urlProblem(url))
            return fail(url, "parse " + quote(url) + ": " + *problem);
        UrlParts parts = splitUrl(url);
        if (parts.scheme != "http" && parts.scheme != "https") {
            return fail(url, "unsupported protocol scheme " + quote(parts.scheme));
        }
        if (parts.host.empty()) return fail(url, "no Host in request URL");

        Hop hop;
        hop.method = method;
        hop.url = url;
        hop.headers = &headers;
        hop.body = withBody ? &request.body : nullptr;
        hop.askGzip = !namesEncoding;
        hop.proxy = proxies_.proxyFor(url);
        HopResult result = perform(hop, caFile_, caDir_, limits_);
        if (!result.response) return fail(url, result.reason);
        Response& response = *result.response;

        int status = response.status;
        bool redirect =
            status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        auto location = response.header("Location");
        if (!redirect || !location) {
            if (!namesEncoding && !response.bodyError &&
                equalFold(response.header("Content-Encoding").value_or(""), "gzip")) {
                Inflated plain = gunzip(response.body);
                response.body = std::move(plain.data);
                if (plain.error) response.bodyError = Error(*plain.error);
                std::erase_if(response.headers, [](const Header& h) {
                    return equalFold(h.name, "Content-Encoding") ||
                           equalFold(h.name, "Content-Length");
                });
            }
            return std::move(response);
        }

        // Resolve the Location against the URL that answered.
        std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
        CURLUcode uc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(),
                                    CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
        if (uc == CURLUE_OK) {
            uc = curl_url_set(u.get(), CURLUPART_URL, location->c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE);
        }
        char* next = nullptr;
        if (uc == CURLUE_OK) uc = curl_url_get(u.get(), CURLUPART_URL, &next, 0);
        if (uc != CURLUE_OK) {
            return fail(url, "failed to parse Location header " + quote(*location) + ": " +
                                 curl_url_strerror(uc));
        }
        std::string nextUrl = next;
        curl_free(next);

        if (redirects == kMaxRedirects) return fail(nextUrl, "stopped after 10 redirects");

        if (status == 301 || status == 302 || status == 303) {
            if (method != "GET" && method != "HEAD") method = "GET";
            withBody = false;
        }
        // Once dropped, credentials stay dropped for the rest of the chain, so a detour
        // through another host cannot lead them back out to a subdomain of that host.
        if (!credentialsDropped && !sameOrSubdomain(parts.host, splitUrl(nextUrl).host)) {
            credentialsDropped = true;
            std::erase_if(headers, [](const Header& h) { return isCredential(h.name); });
        }
        url = std::move(nextUrl);
    }
}

}  // namespace ew::http
