#include "client/multipart.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/edge_api.hpp"
#include "client/multipart_parts.hpp"
#include "support/short_retry_waits.hpp"
#include "support/test_support.hpp"

namespace {

using ew::client::buildMultipartBody;
using ew::model::DeployMetadata;
using ew::model::FileItem;
using ew::test::boundaryOf;
using ew::test::field;
using ew::test::file;
using ew::test::parseMultipart;
using ew::test::Part;
using ew::test::RecordingServer;
using ew::test::TempDir;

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

// ---- The form sent as it is read from disk ----

const std::string kDeployPath = "/api/edge-api/v1/projects/default/functions/deploy";

ew::client::EdgeApi edgeApi(const std::string& url) {
    return ew::client::EdgeApi({"k", url}, ew::Env(ew::Env::Map{{"EDGEWARDEN_RETRIES", "2"}}));
}

// Whole files, and files held one after another in a single file, as sync holds them.
TEST(DeployFromDisk, SendsTheFormOfTheFilesWhereTheyLie) {
    TempDir tmp;
    const std::string binary("\0\r\n--\xff\r\n\r\n", 9);
    const std::string big(300000, 'q');  // more than one read of the transport
    auto index = tmp.write("fn/index.ts", "export {};\n");
    auto empty = tmp.write("fn/empty.json", "");
    auto held = tmp.write("held", binary + big + "tail");
    const std::uint64_t heldSize = binary.size() + big.size() + 4;
    std::vector<ew::model::FileOnDisk> files{
        {"index.ts", index, "fn/index.ts", 0, 11, 11},
        {"empty.json", empty, "fn/empty.json", 0, 0, 0},
        {"bin.ts", held, "held", 0, binary.size(), heldSize},
        {"dir/big.ts", held, "held", binary.size(), big.size(), heldSize},
        {"tail.ts", held, "held", binary.size() + big.size(), 4, heldSize},
    };
    RecordingServer server;
    server.answer("POST", kDeployPath, 201, "{}");
    auto got = edgeApi(server.url()).deployFromDisk("hello", {"index.ts", "hello", true}, files);
    ASSERT_FALSE(got.error) << got.error->text();
    EXPECT_EQ(got.status, 201);
    auto r = server.last();
    EXPECT_EQ(r.header("Content-Length").value_or(""), std::to_string(r.body.size()));
    EXPECT_EQ(
        parseMultipart(r.body, boundaryOf(r.header("Content-Type").value_or(""))),
        (std::vector<Part>{
            field("slug", "hello"),
            field("metadata", R"({"entrypoint_path":"index.ts","name":"hello","verify_jwt":true})"),
            file("index.ts", "export {};\n"), file("empty.json", ""), file("bin.ts", binary),
            file("dir/big.ts", big), file("tail.ts", "tail")}));
}

// Each attempt reads the files again from their start.
TEST(DeployFromDisk, ARetrySendsTheWholeFormAgain) {
    TempDir tmp;
    const std::string content(200000, 'r');
    auto path = tmp.write("index.ts", content);
    RecordingServer server;
    server.on("POST", kDeployPath,
              ew::test::inTurn({ew::test::answerWith(503, "busy"), ew::test::hangUp(),
                                ew::test::answerWith(201, "{}")}));
    auto got = edgeApi(server.url())
                   .deployFromDisk("s", {}, {{"index.ts", path, "index.ts", 0, 200000, 200000}});
    ASSERT_FALSE(got.error) << got.error->text();
    EXPECT_EQ(got.status, 201);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.body, requests.front().body);
        auto parts = parseMultipart(r.body, boundaryOf(r.header("Content-Type").value_or("")));
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(parts[2].content, content);
    }
}

// A file that is not the size it was listed with fails the deployment, and the server never
// receives a whole form.
TEST(DeployFromDisk, AFileOfAnotherSizeFailsTheDeployment) {
    struct Case {
        std::string name;
        std::uint64_t listed;
        bool remove;
        std::string reason;  // after `Post "<url>": `
    };
    const Case cases[] = {
        {"grown", 5, false,
         "SHOWN changed while it was being sent: 5 bytes when listed, 7 bytes now"},
        {"shrunk", 9, false,
         "SHOWN changed while it was being sent: 9 bytes when listed, 7 bytes now"},
        {"gone", 7, true, "open SHOWN: no such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        auto first = tmp.write("a.ts", std::string(100000, 'a'));
        auto path = tmp.write("b.ts", "changed");
        if (c.remove) std::filesystem::remove(path);
        const std::string shown = "fn/b.ts";
        RecordingServer server;
        server.answer("POST", kDeployPath, 201, "{}");
        auto got = edgeApi(server.url())
                       .deployFromDisk("s", {},
                                       {{"a.ts", first, "fn/a.ts", 0, 100000, 100000},
                                        {"b.ts", path, shown, 0, c.listed, c.listed}});
        ASSERT_TRUE(got.error);
        std::string reason = c.reason;
        reason.replace(reason.find("SHOWN"), 5, shown);
        EXPECT_EQ(got.error->text(),
                  "request failed: Post \"" + server.url() + kDeployPath + "?slug=s\": " + reason);
        EXPECT_EQ(got.status, 0);
        // Refused as it was made, never sent again.
        EXPECT_TRUE(server.requests().empty());
    }
}

}  // namespace
