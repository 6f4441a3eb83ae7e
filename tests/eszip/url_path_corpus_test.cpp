// The URL path derivation against the runtime's own URL parser, on the generated corpus of
// tests/fixtures/eszip_url_corpus.ts (specifiers mixing schemes, hosts, separators, dot
// segments, percent-encodings and non-ASCII text).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "deno_fixture.hpp"
#include "eszip/url_path.hpp"

namespace {

using namespace ew::eszip;

std::string show(const std::optional<std::string>& p) {
    return p ? "\"" + *p + "\"" : "not a URL";
}

TEST(UrlCorpus, PathnameAgreesWithTheRuntime) {
    auto deno = fixture::findDeno();
    if (!deno) GTEST_SKIP() << "deno is not on PATH";
    std::string error;
    std::string text = fixture::generated(*deno, "tests/fixtures/eszip_url_corpus.ts",
                                          {"tests/fixtures/eszip_url_corpus.ts"}, {}, error);
    ASSERT_TRUE(error.empty()) << error;
    const auto json = nlohmann::json::parse(text);
    const auto& corpus = json["corpus"];
    ASSERT_GE(corpus.size(), 10000u);

    int wrong = 0;
    for (const auto& entry : corpus) {
        std::string input = entry[0];
        std::optional<std::string> want;
        if (!entry[1].is_null()) want = entry[1].get<std::string>();
        auto got = urlPathname(input);
        if (got != want && ++wrong <= 40) {
            ADD_FAILURE() << nlohmann::json(input).dump() << ": want " << show(want) << ", got "
                          << show(got);
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << corpus.size();
}

}  // namespace
