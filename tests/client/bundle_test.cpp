#include "client/bundle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract_eszip_script.hpp"
#include "fixtures/bundles.hpp"
#include "support/test_support.hpp"

namespace {
namespace fs = std::filesystem;
using ew::Env;
using ew::test::bundle;
using ew::test::FakeDeno;
using ew::test::TempDir;

using ew::test::FilePairs;
using ew::test::pairs;
using ew::test::realEnv;

constexpr std::string_view kExecFailed = "failed to execute eszip parsing: exit status 1\nStderr: ";

TEST(UnpackBundle, UnpacksRealBundles) {
    struct Case {
        std::string bundle;
        FilePairs want;
        std::string errorPrefix;     // set when the extraction must fail
        std::string stderrContains;  // part of the runtime's diagnostics in that error
    };
    const Case cases[] = {
        {"v2", ew::test::v2Files(), "", ""},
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
        auto got = ew::client::unpackBundle(bundle(c.bundle + ".eszip"), realEnv(tmp.path()));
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

TEST(UnpackBundle, ReportsABundleTheParserCannotRead) {
    // The parser package aborts the runtime on malformed input instead of throwing, so the only
    // trace is the exit status and what the runtime printed.
    TempDir tmp;
    auto got = ew::client::unpackBundle("this is not a bundle", realEnv(tmp.path()));
    ASSERT_FALSE(got.ok());
    const std::string& text = got.error().text();
    ASSERT_TRUE(text.starts_with(kExecFailed)) << text;
    EXPECT_GT(text.size(), kExecFailed.size()) << "the runtime's standard error is missing";
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(UnpackBundle, StartsTheRuntimeOnTheScriptWeCarry) {
    FakeDeno deno;
    TempDir tmp, cwd;
    auto got = ew::client::unpackBundle(std::string("bundle\0bytes", 12),
                                        deno.env(tmp.path(), "[]"), cwd.path());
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
    ASSERT_TRUE(ew::client::unpackBundle("b", deno.env(tmp.path(), "[]")).ok());
    const std::string both = deno.log("scripts");
    ASSERT_EQ(std::count(both.begin(), both.end(), '\n'), 2);
    EXPECT_NE(both.substr(0, both.find('\n')), both.substr(both.find('\n') + 1, script.size() - 1));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(UnpackBundle, ReadsTheScriptOutput) {
    FakeDeno deno;
    struct Case {
        std::string name, out, err;
        int exit;
        FilePairs want;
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
        auto got = ew::client::unpackBundle("x", deno.env(tmp.path(), c.out, c.err, c.exit));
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

TEST(UnpackBundle, FindsTheRuntimeOnlyThroughAbsolutePathEntries) {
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
        auto got = ew::client::unpackBundle("x", env, cwd.path());
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().text(), c.want);
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

TEST(UnpackBundle, FailsWithoutATemporaryDirectory) {
    FakeDeno deno;
    TempDir tmp;
    const fs::path missing = tmp / "missing";
    auto got = ew::client::unpackBundle("x", deno.env(missing, "[]"));
    ASSERT_FALSE(got.ok());
    const std::string& text = got.error().text();
    EXPECT_TRUE(text.starts_with("failed to create temporary script file: open " +
                                 (missing / "parse-eszip-").string()))
        << text;
    EXPECT_TRUE(text.ends_with(".ts: No such file or directory")) << text;
    EXPECT_EQ(deno.log("args"), "") << "the runtime must not start";
}

}  // namespace
