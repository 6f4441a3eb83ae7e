// The native extraction against the extraction script with the pinned parser package, on the
// bundles of tests/fixtures/eszip_cases_gen.ts: the same files (names, contents, order) or a
// failure on both sides.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "deno_fixture.hpp"
#include "eszip/extract.hpp"

namespace {

using namespace ew::eszip;

TEST(EszipDifferential, SameFilesOrFailureAsTheRuntime) {
    auto deno = fixture::findDeno();
    if (!deno) GTEST_SKIP() << "deno is not on PATH";
    std::string error;
    std::string text = fixture::generated(
        *deno, "tests/fixtures/eszip_cases_gen.ts",
        {"tests/fixtures/eszip_cases_gen.ts", "tests/fixtures/eszip_cases_worker.ts",
         "tests/fixtures/eszip_cases_base64.ts", "tests/fixtures/eszip_writer.ts",
         "tests/fixtures/make_bundles.ts", "src/client/extract_eszip.ts"},
        {"src/client/extract_eszip.ts"}, error);
    ASSERT_TRUE(error.empty()) << error;
    auto json = nlohmann::json::parse(text);
    ASSERT_GT(json["cases"].size(), 0u);

    for (const auto& c : json["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        std::string bundle = fixture::decodeBase64(c["bundle"].get<std::string>());
        auto got = extractFiles(bundle);
        if (!c["ok"].get<bool>()) {
            EXPECT_FALSE(got.ok()) << "the runtime fails (" << c["why"].get<std::string>()
                                   << ") but we read " << (got.ok() ? got->size() : 0) << " files";
            continue;
        }
        ASSERT_TRUE(got.ok()) << got.error().text();
        std::vector<std::pair<std::string, std::string>> want, have;
        for (const auto& f : c["files"]) want.emplace_back(f["name"], f["content"]);
        for (const auto& f : *got) have.emplace_back(f.name, f.content);
        EXPECT_EQ(have, want);
    }
}

}  // namespace
