// The checks a URL passes before it is sent, and the redaction of its password.
#include "http/http.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>
#include <thread>

#include "support/compress.hpp"
#include "support/server.hpp"
#include "support/temp_dir.hpp"
#include "support/tls.hpp"

namespace {

using ew::test::gzipped;

using ew::Env;
using ew::http::Client;
using ew::http::Header;
using ew::http::Request;
using ew::test::ReceivedRequest;
using ew::test::RecordingServer;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Errors read as parse "<url>": reason, with any password masked even inside the message. A bad
// escape in the query is accepted, as are other schemes, a missing scheme, bracketed IPv6 with a
// port, and a double slash in the path.
TEST(CheckUrl, MalformedUrls) {
    struct Case {
        std::string url, want;
    };
    const Case cases[] = {
        {"http://h/a\nb", "parse \"http://h/a\\nb\": invalid control character in URL"},
        {"://h/a", "parse \"://h/a\": missing protocol scheme"},
        {"http://h/a%zz", "parse \"http://h/a%zz\": invalid URL escape \"%zz\""},
        {"http://h/a%4", "parse \"http://h/a%4\": invalid URL escape \"%4\""},
        {"http://h:port/a", "parse \"http://h:port/a\": invalid port \":port\" after host"},
        {"http://[::1/a", "parse \"http://[::1/a\": missing ']' in host"},
        {"http://a b/", "parse \"http://a b/\": invalid character \" \" in host name"},
        {"http://u:pw@h:port/a",
         "parse \"http://u:***@h:port/a\": invalid port \":port\" after host"},
        {"http://u:pw@h/a%zz", "parse \"http://u:***@h/a%zz\": invalid URL escape \"%zz\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = ew::http::checkUrl(c.url);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), c.want);
    }
    for (std::string ok : {"http://h/a?q=%zz", "ftp://h", "h/no/scheme", "http://[::1]:80/x",
                           "http://u:p@h:8080//double"}) {
        SCOPED_TRACE(ok);
        auto r = ew::http::checkUrl(ok);
        EXPECT_TRUE(r.ok()) << r.error().text();
    }
}

// The password is everything after the first colon of the user part, up to the last @ before the
// path, so u:p@ss@h keeps h as the host and hides p@ss. An empty password is still masked, and the
// scheme's letter case is kept. An @ in the path or query, or a URL without //, leaves the text
// unchanged.
TEST(Redacted, OnlyThePasswordIsHidden) {
    struct Case {
        std::string url, want;
    };
    const Case cases[] = {
        {"http://u:secret@h:8080/p?q#f", "http://u:***@h:8080/p?q#f"},
        {"https://u:a:b@h/", "https://u:***@h/"},
        {"http://u:p@ss@h/x@y", "http://u:***@h/x@y"},
        {"HTTP://u:%40pw@[::1]:80/", "HTTP://u:***@[::1]:80/"},
        {"http://:pw@h", "http://:***@h"},
        {"http://u:@h", "http://u:***@h"},
        {"http://user@h/", "http://user@h/"},
        {"http://h/a:b@c", "http://h/a:b@c"},
        {"http://h?u:p@x", "http://h?u:p@x"},
        {"mailto:u:p@h", "mailto:u:p@h"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ew::http::redacted(c.url), c.want);
    }
}

}  // namespace
