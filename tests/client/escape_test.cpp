#include "client/escape.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SlugEscaping, KeepsPlainSlugsAndEncodesTheRest) {
    struct Case {
        std::string_view name, slug, segment, query;
    };
    const Case cases[] = {
        {"plain slug unchanged", "hello-world_2", "hello-world_2", "hello-world_2"},
        {"empty stays empty", "", "", ""},
        {"slash cannot add a segment", "a/../b", "a%2F..%2Fb", "a%2F..%2Fb"},
        {"dot segments encoded whole", "..", "%2E%2E", ".."},
        {"query delimiters", "x&y=1#f?", "x%26y%3D1%23f%3F", "x%26y%3D1%23f%3F"},
        {"space and non-ASCII", "a b\xc3\xa9", "a%20b%C3%A9", "a%20b%C3%A9"},
        {"dots inside a slug kept", "v1.2", "v1.2", "v1.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ew::client::pathSegment(c.slug), c.segment);
        EXPECT_EQ(ew::client::queryValue(c.slug), c.query);
    }
}

}  // namespace
