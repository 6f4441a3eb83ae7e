#include "model/model.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ew::model {

bool operator==(const SecretResponse& a, const SecretResponse& b) {
    return a.name == b.name && a.value == b.value && a.updatedAt == b.updatedAt;
}

std::ostream& operator<<(std::ostream& os, const SecretResponse& s) {
    return os << "{" << s.name << ", " << s.value << ", " << s.updatedAt << "}";
}

}  // namespace ew::model

namespace {

using ew::model::DeployMetadata;
using ew::model::Function;
using ew::model::SecretResponse;

TEST(DecodeFunctionList, EveryKeyReachesItsField) {
    auto got = ew::model::decodeFunctionList(R"([{
        "id": "f-1", "slug": "hello", "name": "Hello", "status": "ACTIVE", "version": 7,
        "created_at": 1700000000123, "updated_at": -1700000000456, "verify_jwt": true,
        "import_map": false, "entrypoint_path": "file:///src/index.ts",
        "import_map_path": "file:///src/deno.json", "ezbr_sha256": "ab12", "extra": {"x": 1}
    }, {"slug": "bare", "import_map": true}])");
    ASSERT_TRUE(got) << got.error().text();
    ASSERT_EQ(got->size(), 2u);
    const Function& f = got->at(0);
    EXPECT_EQ(f.id, "f-1");
    EXPECT_EQ(f.slug, "hello");
    EXPECT_EQ(f.name, "Hello");
    EXPECT_EQ(f.status, "ACTIVE");
    EXPECT_EQ(f.version, 7);
    EXPECT_EQ(f.createdAt, 1700000000123);
    EXPECT_EQ(f.updatedAt, -1700000000456);
    EXPECT_TRUE(f.verifyJwt);
    EXPECT_FALSE(f.importMap);
    EXPECT_EQ(f.entrypointPath, "file:///src/index.ts");
    EXPECT_EQ(f.importMapPath, "file:///src/deno.json");
    EXPECT_EQ(f.ezbrSha256, "ab12");
    const Function& bare = got->at(1);
    EXPECT_EQ(bare.slug, "bare");
    EXPECT_TRUE(bare.importMap);
    EXPECT_EQ(bare.id, "");
    EXPECT_EQ(bare.version, 0);
}

TEST(DecodeFunctionList, OneBadFieldFailsTheList) {
    struct Case {
        std::string_view in, want;
    };
    const Case cases[] = {
        {R"([{"slug":"a"},{"slug":"b","version":"1"}])",
         "cannot decode string into field Function.version of type int32"},
        {R"([{"version":4294967296}])",
         "number 4294967296 overflows field Function.version of type int32"},
        {R"([{"created_at":1.7e12}])",
         "cannot decode number 1.7e12 into field Function.created_at of type int64"},
        {R"([{"verify_jwt":"true"}])",
         "cannot decode string into field Function.verify_jwt of type bool"},
        {R"({"functions":[]})", "cannot decode object into list of Function"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto got = ew::model::decodeFunctionList(c.in);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(), c.want);
    }
}

// The hosted cloud's list: only the slugs count, so fields of any other kind pass.
TEST(DecodeFunctionSlugs, OnlyTheSlugsAreRead) {
    struct Case {
        std::string_view in;
        std::vector<std::string> want;
        std::string_view error;
    };
    const Case cases[] = {
        {R"([{"slug":"a","version":"3"},{"SLUG":"b","id":7},{}])", {"a", "b", ""}, ""},
        {"null", {}, ""},
        {R"([{"slug":1}])", {}, "cannot decode number into field ListEntry.slug of type string"},
        {R"({"slug":"a"})", {}, "cannot decode object into list of ListEntry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto got = ew::model::decodeFunctionSlugs(c.in);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error().text();
            EXPECT_EQ(*got, c.want);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().text(), c.error);
        }
    }
}

TEST(DecodeSecretList, Answers) {
    struct Case {
        std::string name;
        std::string body;
        std::vector<SecretResponse> want;
        bool fails = false;
    };
    const Case cases[] = {
        {"keys matched without case, unknown members skipped",
         R"([{"Name":"A","VALUE":"x","extra":1},{"name":"B","value":"y","updated_at":"2024"}])",
         {{"A", "x", ""}, {"B", "y", "2024"}}},
        {"null is an empty list", "null", {}},
        {"empty array", " [ ] ", {}},
        {"object instead of a list", "{}", {}, true},
        {"wrong kind of field", R"([{"name":1}])", {}, true},
        {"not JSON", "secrets!", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = ew::model::decodeSecretList(c.body);
        if (c.fails) {
            ASSERT_FALSE(got);
            EXPECT_FALSE(got.error().text().empty());
        } else {
            ASSERT_TRUE(got) << got.error().text();
            EXPECT_EQ(*got, c.want);
        }
    }
}

TEST(EncodeDeployMetadata, CompactObjectWithAllThreeKeys) {
    struct Case {
        DeployMetadata in;
        std::string_view want;
    };
    const Case cases[] = {
        {{"index.ts", "hello", true},
         R"({"entrypoint_path":"index.ts","name":"hello","verify_jwt":true})"},
        {{}, R"({"entrypoint_path":"","name":"","verify_jwt":false})"},
        {{"sub/index.ts", "a & b <c>", false},
         R"({"entrypoint_path":"sub/index.ts","name":"a \u0026 b \u003cc\u003e","verify_jwt":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(ew::model::encodeDeployMetadata(c.in), c.want);
    }
}

}  // namespace
