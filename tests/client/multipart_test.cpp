#include "client/multipart.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/multipart_parts.hpp"

namespace {

using ew::client::buildMultipartBody;
using ew::model::DeployMetadata;
using ew::model::FileItem;
using ew::test::boundaryOf;
using ew::test::field;
using ew::test::file;
using ew::test::parseMultipart;
using ew::test::Part;

TEST(BuildMultipartBody, ExactBytes) {
    std::vector<FileItem> files{{"index.ts", "Deno.serve(() => new Response(\"hi\"));\n"},
                                {"../_shared/cors.ts", "export const cors = {};"}};
    auto got = buildMultipartBody("hello", {"index.ts", "hello", true}, std::move(files));
    ASSERT_TRUE(got) << got.error().text();
    std::string b = boundaryOf(got->contentType);
    EXPECT_EQ(
        got->body,
        "--" + b +
            "\r\n"
            "Content-Disposition: form-data; name=\"slug\"\r\n"
            "\r\n"
            "hello\r\n--" +
            b +
            "\r\n"
            "Content-Disposition: form-data; name=\"metadata\"\r\n"
            "\r\n"
            "{\"entrypoint_path\":\"index.ts\",\"name\":\"hello\",\"verify_jwt\":true}\r\n--" +
            b +
            "\r\n"
            "Content-Disposition: form-data; name=\"index.ts\"; filename=\"index.ts\"\r\n"
            "Content-Type: application/octet-stream\r\n"
            "\r\n"
            "Deno.serve(() => new Response(\"hi\"));\n\r\n--" +
            b +
            "\r\n"
            "Content-Disposition: form-data; name=\"../_shared/cors.ts\"; "
            "filename=\"../_shared/cors.ts\"\r\n"
            "Content-Type: application/octet-stream\r\n"
            "\r\n"
            "export const cors = {};\r\n--" +
            b + "--\r\n");
}

TEST(BuildMultipartBody, PartByPart) {
    const std::string binary("\0\r\n--\xff\r\n\r\n", 9);
    struct Case {
        std::string_view name;
        std::string slug;
        DeployMetadata metadata;
        std::vector<FileItem> files;
        std::vector<Part> want;
    };
    const std::string meta = R"({"entrypoint_path":"","name":"","verify_jwt":false})";
    Case cases[] = {
        {"empty file list", "s", {}, {}, {field("slug", "s"), field("metadata", meta)}},
        {"quote and line breaks percent-encoded in both names, backslash and percent as is",
         "s",
         {},
         {{"a\"b\\c", "x"}, {"l\r\n\nr\r.ts", "y"}, {"%22\\\\%.ts", "z"}},
         {field("slug", "s"), field("metadata", meta), file("a%22b\\c", "x"),
          file("l%0D%0A%0Ar%0D.ts", "y"), file("%22\\\\%.ts", "z")}},
        {"zero-byte file between two others",
         "s",
         {},
         {{"a.ts", "1"}, {"empty.json", ""}, {"b.js", "2"}},
         {field("slug", "s"), field("metadata", meta), file("a.ts", "1"), file("empty.json", ""),
          file("b.js", "2")}},
        {"non-ascii name and binary content unchanged",
         "s",
         {},
         {{"dir/ünï código.ts", binary}},
         {field("slug", "s"), field("metadata", meta), file("dir/ünï código.ts", binary)}},
        {"slug sent as is, metadata html-safe",
         "my-fn_2",
         {"sub/index.ts", "a&b", false},
         {{"sub/index.ts", "//"}},
         {field("slug", "my-fn_2"),
          field("metadata",
                R"({"entrypoint_path":"sub/index.ts","name":"a\u0026b","verify_jwt":false})"),
          file("sub/index.ts", "//")}},
        {"empty slug", "", {}, {}, {field("slug", ""), field("metadata", meta)}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = buildMultipartBody(c.slug, c.metadata, std::move(c.files));
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(parseMultipart(got->body, boundaryOf(got->contentType)), c.want);
    }
}

TEST(BuildMultipartBody, FreshBoundaryEachTime) {
    auto build = [] {
        std::vector<FileItem> files{{"index.ts", "x"}};
        auto got = buildMultipartBody("s", {}, std::move(files));
        EXPECT_TRUE(got);
        return got.ok() ? std::move(*got) : ew::client::MultipartBody{};
    };
    auto one = build();
    auto two = build();
    std::string b1 = boundaryOf(one.contentType), b2 = boundaryOf(two.contentType);
    for (const auto& b : {b1, b2}) {
        EXPECT_EQ(b.size(), 60u);
        EXPECT_EQ(b.find_first_not_of("0123456789abcdef"), std::string::npos) << b;
        EXPECT_TRUE(one.body.find(b) != std::string::npos || two.body.find(b) != std::string::npos);
    }
    EXPECT_NE(b1, b2);
    EXPECT_NE(one.body, two.body);
}

TEST(BuildMultipartBody, ReleasesEachFileOnceCopied) {
    std::vector<FileItem> files{{"a.ts", std::string(100000, 'a')}, {"b.ts", std::string(50, 'b')}};
    auto got = buildMultipartBody("s", {}, std::move(files));
    ASSERT_TRUE(got);
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files) {
        EXPECT_TRUE(f.content.empty());
        EXPECT_LT(f.content.capacity(), 100u);
    }
    auto parts = parseMultipart(got->body, boundaryOf(got->contentType));
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[2].content, std::string(100000, 'a'));
}

}  // namespace
