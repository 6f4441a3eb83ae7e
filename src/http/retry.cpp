#include "http/retry.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <vector>

#include "http/text.hpp"

namespace ew::http {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

bool allDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A run of digits as a number, saturating rather than overflowing.
std::int64_t number(std::string_view digits) {
    std::int64_t n = 0;
    for (char c : digits) {
        n = std::min<std::int64_t>(n * 10 + (c - '0'), std::int64_t{1} << 40);
    }
    return n;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

Fault faultOf(int status, bool bodyFailed, bool transient) {
    if (status == 0) return transient ? Fault::NoAnswer : Fault::None;
    if (bodyFailed) return transient ? Fault::CutShort : Fault::None;
    if (status == 429 || status == 503) return Fault::Throttled;
    if (status == 502 || status == 504) return Fault::Gateway;
    return Fault::None;
}

bool mayRetry(Retry kind, std::string_view method, Fault fault) {
    if (kind == Retry::ByMethod) {
        kind = method == "GET" || method == "HEAD" ? Retry::Repeatable : Retry::Throttled;
    }
    switch (fault) {
        case Fault::None:
            return false;
        case Fault::Throttled:
            return true;
        case Fault::Gateway:
        case Fault::NoAnswer:
        case Fault::CutShort:
            return kind == Retry::Repeatable;
    }
    return false;
}

// The three forms differ in their separators and in where the year stands; read as words,
// each is a weekday, a day, a month, a year and a time, with "GMT" in the first two.
std::optional<std::time_t> parseHttpDate(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ' || text[i] == ',' || text[i] == '-') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != ',' && text[j] != '-') ++j;
        words.push_back(text.substr(i, j - i));
        i = j;
    }
    if (words.size() != 5 && words.size() != 6) return std::nullopt;
    if (words.size() == 6 && !equalFold(words[5], "GMT")) return std::nullopt;
    // IMF-fixdate and RFC 850: weekday day month year time; asctime: weekday month day time
    // year.
    const bool asctime = words.size() == 5;
    std::string_view day = asctime ? words[2] : words[1];
    std::string_view month = asctime ? words[1] : words[2];
    std::string_view year = asctime ? words[4] : words[3];
    std::string_view time = asctime ? words[3] : words[4];

    auto m = std::find_if(kMonths.begin(), kMonths.end(),
                          [&](std::string_view name) { return equalFold(name, month); });
    if (m == kMonths.end() || !allDigits(day) || day.size() > 2 || !allDigits(year) ||
        (year.size() != 2 && year.size() != 4)) {
        return std::nullopt;
    }
    if (time.size() != 8 || time[2] != ':' || time[5] != ':' || !allDigits(time.substr(0, 2)) ||
        !allDigits(time.substr(3, 2)) || !allDigits(time.substr(6, 2))) {
        return std::nullopt;
    }
    std::int64_t y = number(year);
    // A two-digit year more than 50 years ahead is in the past century; until 2069 that is
    // the old reading of 70 to 99 as 19xx.
    if (year.size() == 2) y += y < 70 ? 2000 : 1900;
    const auto mon = static_cast<unsigned>(m - kMonths.begin() + 1);
    const std::int64_t d = number(day), hh = number(time.substr(0, 2)),
                       mm = number(time.substr(3, 2)), ss = number(time.substr(6, 2));
    if (d < 1 || d > 31 || hh > 23 || mm > 59 || ss > 60) return std::nullopt;
    const std::int64_t days = daysFromCivil(y, mon, static_cast<unsigned>(d));
    return static_cast<std::time_t>(days * 86400 + hh * 3600 + mm * 60 + ss);
}

std::optional<std::chrono::seconds> namedWait(std::string_view retryAfter,
                                              std::optional<std::string_view> date,
                                              std::time_t now) {
    retryAfter = trimOws(retryAfter);
    if (allDigits(retryAfter)) return std::chrono::seconds(number(retryAfter));
    auto at = parseHttpDate(retryAfter);
    if (!at) return std::nullopt;
    std::optional<std::time_t> from = date ? parseHttpDate(trimOws(*date)) : std::nullopt;
    const std::int64_t diff = static_cast<std::int64_t>(*at) - (from ? *from : now);
    return std::chrono::seconds(std::max<std::int64_t>(diff, 0));
}

std::chrono::milliseconds backoff(const RetryPolicy& policy, int retry, double random) {
    double ms = static_cast<double>(policy.firstBackoff.count());
    for (int i = 1; i < retry && ms < static_cast<double>(policy.longestBackoff.count()); ++i) {
        ms *= 2;
    }
    ms = std::min(ms, static_cast<double>(policy.longestBackoff.count()));
    ms *= 0.75 + 0.5 * std::clamp(random, 0.0, 1.0);
    return std::chrono::milliseconds(std::llround(ms));
}

// fixed text
std::string statusText(int status) {
    std::string_view phrase;
    switch (status) {
        case 200:
            phrase = "OK";
            break;
        case 429:
            phrase = "Too Many Requests";
            break;
        case 502:
            phrase = "Bad Gateway";
            break;
        case 503:
            phrase = "Service Unavailable";
            break;
        case 504:
            phrase = "Gateway Timeout";
            break;
        default:
            break;
    }
    std::string out = std::to_string(status);
    if (!phrase.empty()) out.append(" ").append(phrase);
    return out;
}

}  // namespace ew::http
