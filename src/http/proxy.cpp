#include "http/proxy.hpp"

#include <cctype>
#include <cstdint>

#include "http/text.hpp"
#include "http/url_rules.hpp"

namespace ew::http {
namespace {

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

bool isLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8 in dotted form.
    auto ip = ipv4(host);
    return ip && *ip >> 24 == 127;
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
    if (name.starts_with("*.")) name.remove_prefix(1);
    if (!name.empty() && name.front() == '.') {
        subdomainsOnly = true;
        name.remove_prefix(1);
    }
    if (name.empty()) return false;
    if (!subdomainsOnly && host == name) return true;
    return host.size() > name.size() && host.ends_with(name) &&
           host[host.size() - name.size() - 1] == '.';
}

}  // namespace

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

}  // namespace ew::http
