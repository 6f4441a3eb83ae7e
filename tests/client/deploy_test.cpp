#include "client/deploy.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "support/test_support.hpp"

namespace {

using ew::Env;
using ew::client::DeployClient;
using ew::client::NewDeployClient;
using ew::model::DeployMetadata;
using ew::model::FileItem;
using ew::test::ReceivedRequest;
using ew::test::RecordingServer;

constexpr std::string_view kTypePrefix = "multipart/form-data; boundary=";
constexpr std::string_view kDeployPath = "/api/edge-api/v1/projects/default/functions/deploy";

struct Part {
    std::vector<std::string> headers;  // the header lines, in order
    std::string content;

    bool operator==(const Part&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Part& p) {
    os << "{";
    for (const auto& h : p.headers) os << "[" << h << "] ";
    return os << "content " << ::testing::PrintToString(p.content) << "}";
}

std::string boundaryOf(std::string_view contentType) {
    EXPECT_TRUE(contentType.starts_with(kTypePrefix)) << contentType;
    return std::string(contentType.substr(kTypePrefix.size()));
}

// Splits a body along its delimiters, failing the test on any framing fault.
std::vector<Part> parseMultipart(std::string_view body, const std::string& boundary) {
    const std::string first = "--" + boundary + "\r\n";
    const std::string delimiter = "\r\n--" + boundary + "\r\n";
    const std::string closing = "\r\n--" + boundary + "--\r\n";
    std::vector<Part> parts;
    if (!body.starts_with(first) || !body.ends_with(closing)) {
        ADD_FAILURE() << "body not framed by the boundary: " << ::testing::PrintToString(body);
        return parts;
    }
    std::string_view rest = body.substr(first.size(), body.size() - first.size() - closing.size());
    while (true) {
        auto end = rest.find(delimiter);
        std::string_view raw = rest.substr(0, end);
        auto blank = raw.find("\r\n\r\n");
        if (blank == std::string_view::npos) {
            ADD_FAILURE() << "part without a header end: " << ::testing::PrintToString(raw);
            return parts;
        }
        Part p;
        std::string_view head = raw.substr(0, blank + 2);
        for (auto eol = head.find("\r\n"); eol != std::string_view::npos; eol = head.find("\r\n")) {
            p.headers.emplace_back(head.substr(0, eol));
            head.remove_prefix(eol + 2);
        }
        p.content = raw.substr(blank + 4);
        parts.push_back(std::move(p));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + delimiter.size());
    }
    return parts;
}

Part field(std::string name, std::string content) {
    return {{"Content-Disposition: form-data; name=\"" + name + "\""}, std::move(content)};
}

Part file(std::string quotedName, std::string content) {
    return {{"Content-Disposition: form-data; name=\"" + quotedName + "\"; filename=\"" +
                 quotedName + "\"",
             "Content-Type: application/octet-stream"},
            std::move(content)};
}

DeployClient client(std::string url = "http://127.0.0.1:1/deploy?slug=s") {
    return NewDeployClient("key", std::move(url), Env{});
}

TEST(BuildMultipartBody, ExactBytes) {
    std::vector<FileItem> files{{"index.ts", "Deno.serve(() => new Response(\"hi\"));\n"},
                                {"../_shared/cors.ts", "export const cors = {};"}};
    auto got = client().buildMultipartBody("hello", {"index.ts", "hello", true}, std::move(files));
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
        {"quote and backslash escaped in both names",
         "s",
         {},
         {{"a\"b\\c", "x"}},
         {field("slug", "s"), field("metadata", meta), file("a\\\"b\\\\c", "x")}},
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
        auto got = client().buildMultipartBody(c.slug, c.metadata, std::move(c.files));
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(parseMultipart(got->body, boundaryOf(got->contentType)), c.want);
    }
}

TEST(BuildMultipartBody, FreshBoundaryEachTime) {
    auto build = [] {
        std::vector<FileItem> files{{"index.ts", "x"}};
        auto got = client().buildMultipartBody("s", {}, std::move(files));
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
    auto got = client().buildMultipartBody("s", {}, std::move(files));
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

TEST(BuildRequest, PostWithContentTypeThenApiKey) {
    auto c = client("http://h.example/x?slug=a b");
    auto got = c.buildRequest({"BODY", "multipart/form-data; boundary=abc"});
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->method, "POST");
    EXPECT_EQ(got->url, "http://h.example/x?slug=a b");
    ASSERT_EQ(got->headers.size(), 2u);
    EXPECT_EQ(got->headers[0].name, "Content-Type");
    EXPECT_EQ(got->headers[0].value, "multipart/form-data; boundary=abc");
    EXPECT_EQ(got->headers[1].name, "apiKey");
    EXPECT_EQ(got->headers[1].value, "key");
    EXPECT_EQ(got->body, "BODY");
}

TEST(BuildRequest, MalformedUrl) {
    auto got = client("http://h:port/deploy?slug=s").buildRequest({"", "t"});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(),
              "failed to create request: parse \"http://h:port/deploy?slug=s\": invalid port "
              "\":port\" after host");
}

class DeployOverHttp : public ::testing::Test {
  protected:
    RecordingServer server;
    std::string url() const { return server.url() + std::string(kDeployPath) + "?slug=hello"; }
};

TEST_F(DeployOverHttp, SendsTheUploadAndReturnsTheAnswerUnjudged) {
    struct Case {
        int status;
        std::string answer;
    };
    const Case cases[] = {
        {201, R"({"id":"1","slug":"hello"})"},
        {200, ""},
        {400, R"({"message":"Entrypoint path does not exist"})"},
        {500, "internal error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.answer("POST", std::string(kDeployPath), c.status, c.answer);
        std::vector<FileItem> files{{"index.ts", "export {};\n"}, {"../_shared/a.ts", ""}};
        auto got = NewDeployClient("secret-key", url(), Env{})
                       .Deploy("hello", {"index.ts", "Hello", true}, std::move(files));
        EXPECT_FALSE(got.error) << got.error->text();
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.body, c.answer);

        ReceivedRequest r = server.last();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, std::string(kDeployPath) + "?slug=hello");
        const std::string type = r.header("Content-Type").value_or("");
        EXPECT_EQ(ew::test::sentHeaders(r), (std::vector<std::pair<std::string, std::string>>{
                                                {"Content-Type", type},
                                                {"Apikey", "secret-key"},
                                                {"Content-Length", std::to_string(r.body.size())},
                                                {"Accept-Encoding", "gzip"}}));
        EXPECT_EQ(parseMultipart(r.body, boundaryOf(type)),
                  (std::vector<Part>{
                      field("slug", "hello"),
                      field("metadata",
                            R"({"entrypoint_path":"index.ts","name":"Hello","verify_jwt":true})"),
                      file("index.ts", "export {};\n"), file("../_shared/a.ts", "")}));
    }
}

TEST_F(DeployOverHttp, AnswerCutShort) {
    server.on("POST", std::string(kDeployPath), ew::test::cutShort("{\"id\"", 100));
    auto got = NewDeployClient("k", url(), Env{}).Deploy("hello", {}, {});
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "");
    ASSERT_TRUE(got.error);
    EXPECT_EQ(got.error->text(), "failed to read response: unexpected EOF");
}

TEST(Deploy, ConnectionRefused) {
    const std::string url = "http://127.0.0.1:" + std::to_string(ew::test::unusedPort()) +
                            std::string(kDeployPath) + "?slug=hello";
    auto got = NewDeployClient("k", url, Env{}).Deploy("hello", {}, {{"index.ts", "x"}});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.body, "");
    ASSERT_TRUE(got.error);
    const std::string prefix = "request failed: Post \"" + url + "\": ";
    EXPECT_EQ(got.error->text().substr(0, prefix.size()), prefix) << got.error->text();
    ASSERT_NE(got.error->cause(), nullptr);
    EXPECT_EQ("request failed: " + got.error->cause()->text(), got.error->text());
}

TEST(Deploy, MalformedUrlIsNotSent) {
    auto got = NewDeployClient("k", "http://[::1/x", Env{}).Deploy("hello", {}, {});
    EXPECT_EQ(got.status, 0);
    ASSERT_TRUE(got.error);
    EXPECT_EQ(got.error->text(),
              "failed to create request: parse \"http://[::1/x\": missing ']' in host");
}

}  // namespace
