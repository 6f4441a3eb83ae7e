#include "client/download.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract_eszip_script.hpp"
#include "fixtures/bundles.hpp"
#include "support/test_support.hpp"

namespace {
namespace fs = std::filesystem;
using ew::Env;
using ew::client::DownloadedFile;
using ew::test::bundle;
using ew::test::FakeDeno;
using ew::test::TempDir;

using Files = std::vector<std::pair<std::string, std::string>>;

Files pairs(const std::vector<DownloadedFile>& files) {
    Files out;
    for (const auto& f : files) out.emplace_back(f.name, f.content);
    return out;
}

// The real runtime, with temporary files going to `tmp`.
Env realEnv(const fs::path& tmp) {
    Env env = Env::fromProcess();
    env.set("TMPDIR", tmp.string());
    return env;
}

const std::string kIndex =
    "import { add } from \"./lib/util.ts\";\nconsole.log(add(1, 2), \"\xc3\xa9\");\n";

// What the v2 bundle unpacks to: filtered prefixes gone, the dangling redirect skipped.
const Files kV2Files = {
    {"/src/index.ts", kIndex},
    {"/src/lib/util.ts", "export const add = (a: number, b: number) => a + b;\n"},
    {"/src/my%20file.ts", "export const spaced = true;\n"},
    {"/rel.ts", "export const rel = 1;\n"},
    {"/src/already.ts", "export const qualified = 1;\n"},
    {"mod.ts", "export const remote = 1;\n"},
    {"/src/alias.ts", kIndex},
    {"/src/data.json", "{\"a\":1}\n"},
    {"/src/empty.ts", ""},
};

constexpr std::string_view kExecFailed = "failed to execute eszip parsing: exit status 1\nStderr: ";

TEST(ParseESZIP, UnpacksRealBundles) {
    struct Case {
        std::string bundle;
        Files want;
        std::string errorPrefix;     // set when the extraction must fail
        std::string stderrContains;  // part of the runtime's diagnostics in that error
    };
    const Case cases[] = {
        {"v2", kV2Files, "", ""},
        {"old",
         {{"index.ts", "export default 1;\n"},
          {"/src/index.ts", "export default 2;\n"},
          {"util.ts", "export default 3;\n"},
          {"/remote/mod.ts", "export default 4;\n"}},
         "",
         ""},
        // The marker is read like parseInt: leading blanks, trailing junk and hex allowed.
        {"version-3rd", {{"/src/index.ts", "x\n"}}, "", ""},
        {"version-hex", {{"/src/index.ts", "x\n"}}, "", ""},
        {"version-decimal", {{"index.ts", "x\n"}}, "", ""},
        {"version-latest", {{"index.ts", "x\n"}}, "", ""},
        {"version-empty", {{"index.ts", "x\n"}}, "", ""},
        {"nothing", {}, "", ""},
        {"no-marker", {}, std::string(kExecFailed), "Error in parseEszip:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        TempDir tmp;
        auto got = ew::client::ParseESZIP(bundle(c.bundle + ".eszip"), realEnv(tmp.path()));
        if (c.errorPrefix.empty()) {
            ASSERT_TRUE(got.ok()) << got.error().text();
            EXPECT_EQ(pairs(*got), c.want);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_TRUE(got.error().text().starts_with(c.errorPrefix)) << got.error().text();
            EXPECT_NE(got.error().text().find(c.stderrContains), std::string::npos)
                << got.error().text();
            EXPECT_NE(got.error().text().find("Fatal error:"), std::string::npos);
        }
        EXPECT_TRUE(fs::is_empty(tmp.path())) << "temporary script left behind";
    }
}

TEST(ParseESZIP, ReportsABundleTheParserCannotRead) {
    // The parser package aborts the runtime on malformed input instead of throwing, so the only
    // trace is the exit status and what the runtime printed.
    TempDir tmp;
    auto got = ew::client::ParseESZIP("this is not a bundle", realEnv(tmp.path()));
    ASSERT_FALSE(got.ok());
    const std::string& text = got.error().text();
    ASSERT_TRUE(text.starts_with(kExecFailed)) << text;
    EXPECT_GT(text.size(), kExecFailed.size()) << "the runtime's standard error is missing";
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(ParseESZIP, StartsTheRuntimeOnTheScriptWeCarry) {
    FakeDeno deno;
    TempDir tmp, cwd;
    auto got = ew::client::ParseESZIP(std::string("bundle\0bytes", 12), deno.env(tmp.path(), "[]"),
                                      cwd.path());
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_TRUE(got->empty());

    const std::string script = deno.log("scripts");
    const std::string name = fs::path(script.substr(0, script.size() - 1)).filename().string();
    EXPECT_EQ(deno.log("args"), "run\n--allow-env\n--allow-read\n" + script);
    EXPECT_EQ(fs::path(script.substr(0, script.size() - 1)).parent_path(), tmp.path());
    EXPECT_TRUE(name.starts_with("parse-eszip-") && name.ends_with(".ts")) << name;
    EXPECT_EQ(deno.log("script"), ew::embedded::kExtractScript);
    EXPECT_EQ(deno.log("stdin"), std::string("bundle\0bytes", 12));
    EXPECT_EQ(deno.log("cwd"), fs::canonical(cwd.path()).string() + "\n");
    EXPECT_TRUE(fs::is_empty(tmp.path()));

    // A second call takes a new file and removes it too.
    ASSERT_TRUE(ew::client::ParseESZIP("b", deno.env(tmp.path(), "[]")).ok());
    const std::string both = deno.log("scripts");
    ASSERT_EQ(std::count(both.begin(), both.end(), '\n'), 2);
    EXPECT_NE(both.substr(0, both.find('\n')), both.substr(both.find('\n') + 1, script.size() - 1));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(ParseESZIP, ReadsTheScriptOutput) {
    FakeDeno deno;
    struct Case {
        std::string name, out, err;
        int exit;
        Files want;
        std::string error;  // exact text, or prefix when it ends in "..."
    };
    const Case cases[] = {
        {"empty list", "[]\n", "warning\n", 0, {}, ""},
        {"null", "null\n", "", 0, {}, ""},
        {"keys matched without case, others skipped",
         "[{\"NAME\":\"/a.ts\",\"Content\":\"x\",\"extra\":1},{\"name\":\"b\",\"content\":\"\"}]\n",
         "",
         0,
         {{"/a.ts", "x"}, {"b", ""}},
         ""},
        {"not JSON", "oops\n", "", 0, {}, "failed to parse JSON output: ..."},
        {"wrong shape", "{\"name\":\"a\"}\n", "", 0, {}, "failed to parse JSON output: ..."},
        {"exit status with stderr",
         "[]",
         "boom\n",
         3,
         {},
         "failed to execute eszip parsing: exit status 3\nStderr: boom\n"},
        {"exit status without stderr",
         "",
         "",
         1,
         {},
         "failed to execute eszip parsing: exit status 1\nStderr: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        auto got = ew::client::ParseESZIP("x", deno.env(tmp.path(), c.out, c.err, c.exit));
        EXPECT_TRUE(fs::is_empty(tmp.path()));
        if (c.error.empty()) {
            ASSERT_TRUE(got.ok()) << got.error().text();
            EXPECT_EQ(pairs(*got), c.want);
            continue;
        }
        ASSERT_FALSE(got.ok());
        if (c.error.ends_with("...")) {
            const std::string& text = got.error().text();
            EXPECT_TRUE(text.starts_with(c.error.substr(0, c.error.size() - 3))) << text;
            EXPECT_TRUE(text.ends_with("\nOutput: " + c.out)) << text;
        } else {
            EXPECT_EQ(got.error().text(), c.error);
        }
    }
}

TEST(ParseESZIP, FindsTheRuntimeOnlyThroughAbsolutePathEntries) {
    FakeDeno deno;
    TempDir tmp, cwd, empty;
    cwd.write("bin/deno", "#!/bin/sh\necho '[]'\n");
    fs::permissions(cwd / "bin/deno", fs::perms::owner_all);
    struct Case {
        std::string name, path, want;
    };
    const Case cases[] = {
        {"missing", empty.path().string(),
         "failed to execute eszip parsing: exec: \"deno\": executable file not found in "
         "$PATH\nStderr: "},
        {"relative entry", "bin:" + empty.path().string(),
         "failed to execute eszip parsing: exec: \"deno\": cannot run executable found relative "
         "to current directory\nStderr: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Env env = deno.env(tmp.path(), "[]");
        env.set("PATH", c.path);
        env.set("EDGEWARDEN_ESZIP_READER", "deno");  // without it a missing runtime is no error
        auto got = ew::client::ParseESZIP("x", env, cwd.path());
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().text(), c.want);
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

TEST(ParseESZIP, FailsWithoutATemporaryDirectory) {
    FakeDeno deno;
    TempDir tmp;
    const fs::path missing = tmp / "missing";
    auto got = ew::client::ParseESZIP("x", deno.env(missing, "[]"));
    ASSERT_FALSE(got.ok());
    const std::string& text = got.error().text();
    EXPECT_TRUE(text.starts_with("failed to create temporary script file: open " +
                                 (missing / "parse-eszip-").string()))
        << text;
    EXPECT_TRUE(text.ends_with(".ts: No such file or directory")) << text;
    EXPECT_EQ(deno.log("args"), "") << "the runtime must not start";
}

// ---- Content decoding ----

std::string damaged(std::string bytes, std::size_t fromEnd) {
    bytes[bytes.size() - fromEnd] = static_cast<char>(bytes[bytes.size() - fromEnd] ^ 0x55);
    return bytes;
}

TEST(DecodeBody, UndoesOnlyTheExactEncodings) {
    const std::string plain = bundle("v2.eszip");
    const std::string gz = bundle("v2.eszip.gz");
    const std::string br = bundle("v2.eszip.br");
    const ew::Error cut("connection reset");
    struct Case {
        std::string name, encoding, body;
        std::optional<ew::Error> readError;
        std::string want;   // the decoded body
        std::string error;  // exact error text instead
    };
    const Case cases[] = {
        {"none", "", plain, {}, plain, ""},
        {"br", "br", br, {}, plain, ""},
        {"gzip", "gzip", gz, {}, plain, ""},
        {"gzip members read as one stream", "gzip", bundle("v2.eszip.multi.gz"), {}, plain, ""},
        {"upper case passed through", "GZIP", gz, {}, gz, ""},
        {"x-gzip passed through", "x-gzip", gz, {}, gz, ""},
        {"BR passed through", "BR", br, {}, br, ""},
        {"a list passed through", "br, gzip", br, {}, br, ""},
        {"deflate passed through", "deflate", plain, {}, plain, ""},
        {"gzip over an empty body",
         "gzip",
         "",
         {},
         "",
         "failed to create gzip decompressor: unexpected EOF"},
        {"gzip over something else",
         "gzip",
         plain,
         {},
         "",
         "failed to create gzip decompressor: gzip: incorrect header check"},
        {"gzip header cut by the network", "gzip", gz.substr(0, 5), cut, "",
         "failed to create gzip decompressor: connection reset"},
        {"gzip checksum mismatch",
         "gzip",
         damaged(gz, 8),
         {},
         "",
         "failed to read response data: gzip: incorrect data check"},
        {"gzip length mismatch",
         "gzip",
         damaged(gz, 2),
         {},
         "",
         "failed to read response data: gzip: incorrect length check"},
        {"gzip truncated",
         "gzip",
         gz.substr(0, gz.size() - 10),
         {},
         "",
         "failed to read response data: unexpected EOF"},
        {"gzip cut by the network", "gzip", gz.substr(0, gz.size() / 2), cut, "",
         "failed to read response data: connection reset"},
        {"gzip junk after a member",
         "gzip",
         gz + "junk",
         {},
         "",
         "failed to read response data: gzip: incorrect header check"},
        {"br truncated",
         "br",
         br.substr(0, br.size() / 2),
         {},
         "",
         "failed to read response data: unexpected EOF"},
        {"br junk after the stream",
         "br",
         br + "junk",
         {},
         "",
         "failed to read response data: brotli: data after the end of the stream"},
        {"br cut by the network", "br", br.substr(0, br.size() / 2), cut, "",
         "failed to read response data: connection reset"},
        {"plain cut by the network", "", plain.substr(0, 10), cut, "",
         "failed to read response data: connection reset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = ew::client::decodeBody(c.encoding, c.body, c.readError);
        if (c.error.empty()) {
            ASSERT_TRUE(got.ok()) << got.error().text();
            EXPECT_TRUE(*got == c.want);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().text(), c.error);
        }
    }

    auto garbage = ew::client::decodeBody("br", "\xff\xff\xff\xff not brotli", {});
    ASSERT_FALSE(garbage.ok());
    EXPECT_TRUE(garbage.error().text().starts_with("failed to read response data: brotli: "))
        << garbage.error().text();
}

// ---- Download ----

void serve(ew::test::RecordingServer& server, int status, std::string body, std::string encoding) {
    server.otherwise([=](const ew::test::ReceivedRequest&, httplib::Response& res) {
        res.status = status;
        if (!encoding.empty()) res.set_header("Content-Encoding", encoding);
        res.set_content(body, "application/octet-stream");
    });
}

TEST(Download, GivesTheSameFilesForEveryEncoding) {
    ew::test::RecordingServer server;
    struct Case {
        std::string file, encoding;
    };
    const Case cases[] = {
        {"v2.eszip", ""},
        {"v2.eszip.br", "br"},
        {"v2.eszip.gz", "gzip"},
        {"v2.eszip.multi.gz", "gzip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir tmp;
        serve(server, 200, bundle(c.file), c.encoding);
        auto client = ew::client::NewDownloadClient("secret-key", server.url() + "/fn/body",
                                                    realEnv(tmp.path()));
        auto got = client.Download();
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(pairs(*got), kV2Files);
        EXPECT_TRUE(fs::is_empty(tmp.path()));

        auto req = server.last();
        EXPECT_EQ(req.method, "GET");
        EXPECT_EQ(req.target, "/fn/body");
        EXPECT_EQ(req.header("apiKey").value_or("<none>"), "secret-key");
        EXPECT_EQ(req.header("Accept-Encoding").value_or("<none>"), "br, gzip");
    }
}

TEST(Download, ReportsEveryFailureAsAnError) {
    ew::test::RecordingServer server;
    FakeDeno deno;
    TempDir tmp;
    const std::string gz = bundle("v2.eszip.gz");
    struct Case {
        std::string name;
        int status;
        std::string body, encoding, error;
    };
    const Case cases[] = {
        {"404 with its body", 404, "not found", "",
         "download failed (status code: 404): not found"},
        {"500 without body", 500, "", "", "download failed (status code: 500): "},
        {"gzip over an empty body", 200, "", "gzip",
         "failed to create gzip decompressor: unexpected EOF"},
        {"damaged gzip", 200, damaged(gz, 8), "gzip",
         "failed to read response data: gzip: incorrect data check"},
        {"script fails", 200, "bundle", "",
         "failed to parse eszip: failed to execute eszip parsing: exit status 1\nStderr: bad\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(server, c.status, c.body, c.encoding);
        auto got = ew::client::NewDownloadClient("k", server.url() + "/body",
                                                 deno.env(tmp.path(), "", "bad\n", 1))
                       .Download();
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().text(), c.error);
    }
}

TEST(Download, PassesUnknownEncodingsToTheExtractionUndecoded) {
    ew::test::RecordingServer server;
    FakeDeno deno;
    TempDir tmp;
    const std::string gz = bundle("v2.eszip.gz");
    for (std::string encoding : {"GZIP", "x-gzip"}) {
        SCOPED_TRACE(encoding);
        serve(server, 200, gz, encoding);
        auto got =
            ew::client::NewDownloadClient("k", server.url() + "/body", deno.env(tmp.path(), "[]"))
                .Download();
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_TRUE(deno.log("stdin") == gz);
    }

    // And the real runtime refuses such a body as no bundle at all.
    serve(server, 200, gz, "x-gzip");
    auto got =
        ew::client::NewDownloadClient("k", server.url() + "/body", realEnv(tmp.path())).Download();
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().text().starts_with(
        "failed to parse eszip: failed to execute eszip parsing: exit status 1\nStderr: "))
        << got.error().text();
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(Download, FailsBeforeAnAnswer) {
    Env env;
    struct Case {
        std::string name, url, prefix;
    };
    const Case cases[] = {
        {"bad URL", "http://[::1/body", "failed to create download request: "},
        // Port 9 (discard) is closed on the loopback of the test machines.
        {"nobody listening", "http://127.0.0.1:9/body",
         "download request failed: Get \"http://127.0.0.1:9/body\": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = ew::client::NewDownloadClient("k", c.url, env).Download();
        ASSERT_FALSE(got.ok());
        EXPECT_TRUE(got.error().text().starts_with(c.prefix)) << got.error().text();
    }
}

}  // namespace
