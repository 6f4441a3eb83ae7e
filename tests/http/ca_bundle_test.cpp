// Which certificates a client trusts: the variables when either is set, else the first
// readable bundle of the places searched, else a reason that names them all. The machine's
// shells export SSL_CERT_FILE and SSL_CERT_DIR, so every case builds its own environment.

#include "http/ca_bundle.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/temp_dir.hpp"

namespace {

using ew::Env;
using ew::http::trustFromEnv;

TEST(TrustFromEnv, VariablesWinThenTheFirstReadableBundleThenAReason) {
    ew::test::TempDir dir;
    const std::string missing = (dir / "missing.pem").string();
    const std::string second = dir.write("b/second.pem", "B").string();
    const std::string third = dir.write("c/third.pem", "C").string();
    struct Case {
        std::string_view name;
        Env::Map env;
        std::vector<std::string_view> searched;
        std::string wantFile, wantDir, wantUnavailable;
    };
    const Case cases[] = {
        {"file set: no search", {{"SSL_CERT_FILE", "/x.pem"}}, {missing}, "/x.pem", "", ""},
        {"directory set: no search", {{"SSL_CERT_DIR", "/certs"}}, {missing}, "", "/certs", ""},
        {"both set", {{"SSL_CERT_FILE", "/x.pem"}, {"SSL_CERT_DIR", "/d"}}, {}, "/x.pem", "/d", ""},
        {"no places: libcurl's default", {}, {}, "", "", ""},
        {"empty values count as unset",
         {{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", ""}},
         {missing, second},
         second,
         "",
         ""},
        {"first readable wins", {}, {missing, second, third}, second, "", ""},
        {"none readable",
         {},
         {missing, "/nonexistent/ca.crt"},
         "",
         "",
         "no CA certificates to check the server against: none readable at " + missing +
             ", /nonexistent/ca.crt; set SSL_CERT_FILE to a file of trusted certificates"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto trust = trustFromEnv(Env(c.env), c.searched);
        EXPECT_EQ(trust.caFile, c.wantFile);
        EXPECT_EQ(trust.caDir, c.wantDir);
        EXPECT_EQ(trust.unavailable, c.wantUnavailable);
    }
}

}  // namespace
