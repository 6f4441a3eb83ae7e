#include "http/url_rules.hpp"

#include <algorithm>
#include <cctype>

#include "base/ascii.hpp"
#include "http/http.hpp"
#include "http/text.hpp"

namespace ew::http {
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
    if (u.scheme.empty() || !rest.starts_with("//")) return u;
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

// fixed text: every problem below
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
            if (i + 2 >= part.size() || !ascii::isHex(part[i + 1]) || !ascii::isHex(part[i + 2])) {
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

// fixed text
std::string redacted(std::string_view url) {
    UrlParts u = splitUrl(url);
    size_t colon = u.userinfo.find(':');
    if (colon == std::string::npos) return std::string(url);
    size_t start = url.find("//") + 2 + colon + 1;
    size_t end = url.find("//") + 2 + u.userinfo.size();
    return std::string(url.substr(0, start)) + "***" + std::string(url.substr(end));
}

// fixed text
Status checkUrl(std::string_view url) {
    if (auto problem = urlProblem(url)) {
        return Error("parse " + quote(redacted(url)) + ": " + *problem);
    }
    return Ok{};
}

}  // namespace ew::http
