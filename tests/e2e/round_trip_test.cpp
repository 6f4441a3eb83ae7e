// The whole tool against two local instances, as an operator would use it: deploy a function
// with shared and nested files, list it, download it, manage secrets, sync it to the second
// instance, download it there, and delete it. Every file is compared byte for byte with its
// source after each trip.

#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/e2e.hpp"
#include "support/temp_dir.hpp"

#ifndef _WIN32

namespace ew::e2e {
namespace {

// The function's files (below vantorel/functions/hello) and the shared ones (below
// vantorel/functions/_shared): non-ASCII text, CR LF line ends, an empty file, no final line
// feed, and a file that deploy does not collect.
const std::map<std::string, std::string> kFunction = {
    {"index.ts",
     "import { greet } from \"../_shared/greet.ts\";\n"
     "import { format } from \"./lib/format.ts\";\n"
     "import config from \"./config.json\" with { type: \"json\" };\n"
     "// Grüße 👋 — bytes beyond ASCII travel unchanged\n"
     "Deno.serve(() => new Response(format(greet(config.name))));\n"},
    {"config.json", "{\"name\": \"world\"}"},
    {"lib/format.ts", "export function format(s: string): string {\r\n\treturn `<${s}>`;\r\n}\r\n"},
    {"lib/deep/empty.ts", ""},
    {"README.md", "not deployed\n"},
};
const std::map<std::string, std::string> kShared = {
    {"greet.ts",
     "import { upper } from \"./util/strings.ts\";\n"
     "export const greet = (n: string) => `Hello, ${upper(n)}!`;\n"},
    {"util/strings.ts", "export const upper = (s: string) => s.toUpperCase();\n"},
};
// The order in which deploy collects them: sorted walk of the function, then the shared files.
const std::vector<std::string> kUploadOrder = {"config.json",         "index.ts",
                                               "lib/deep/empty.ts",   "lib/format.ts",
                                               "../_shared/greet.ts", "../_shared/util/strings.ts"};

std::string contentOf(const std::string& uploadName) {
    if (uploadName.starts_with("../_shared/")) return kShared.at(uploadName.substr(11));
    return kFunction.at(uploadName);
}

// `files` placed below `prefix`, with every directory they need, as snapshot() reports them.
std::map<std::string, std::string> treeOf(const std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> tree;
    for (const auto& [rel, content] : files) {
        tree[rel] = content;
        for (fs::path p = fs::path(rel).parent_path(); !p.empty(); p = p.parent_path()) {
            tree[p.generic_string() + "/"] = "";
        }
    }
    return tree;
}

std::string pad(std::string_view s, size_t width) {
    std::string out(s);
    out.resize(std::max(width, out.size()), ' ');
    return out;
}

class RoundTrip : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        try {
            a = new Peer("e2e-key-a-7f3c");
            b = new Peer("e2e-key-b-91d2");
        } catch (const std::exception& e) {
            startError = e.what();
        }
    }
    void SetUp() override { ASSERT_EQ(startError, ""); }
    static void TearDownTestSuite() {
        delete a;
        delete b;
    }

    // Runs one command, checks its exit status, its whole standard output against `pattern`
    // (placeholders filled), that standard error stayed empty and that no key was printed.
    void step(const std::vector<std::string>& args, const Env& env, int status,
              const std::string& pattern) {
        std::string line = "edgewarden";
        for (const auto& arg : args) line += " " + arg;
        SCOPED_TRACE(line);
        Output r = tool(args, work.path(), env);
        EXPECT_EQ(r.status, status);
        EXPECT_TRUE(matchesLines(r.out, fill(pattern, vars())));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.find(a->key()), std::string::npos) << "key of A printed";
        EXPECT_EQ(r.out.find(b->key()), std::string::npos) << "key of B printed";
    }
    std::map<std::string, std::string> vars() const { return {{"A", a->url()}, {"B", b->url()}}; }
    // A's settings come from the environment, B's from the flags.
    Env envA() const { return {{"VANTOREL_API_KEY", a->key()}, {"VANTOREL_API_URL", a->url()}}; }
    std::vector<std::string> flagsB() const { return {"-k", b->key(), "-u", b->url()}; }
    std::vector<std::string> withB(std::vector<std::string> args) const {
        auto f = flagsB();
        args.insert(args.end(), f.begin(), f.end());
        return args;
    }

    // Checks what an instance keeps of "hello": the uploaded names in order, each file's bytes
    // (by digest) and the metadata.
    void expectStored(Peer& peer, const std::string& namePrefix, const std::string& entrypoint) {
        auto stored = peer.stored("hello");
        EXPECT_EQ(stored["entrypoint_path"], entrypoint);
        EXPECT_EQ(stored["name"], "hello");
        EXPECT_EQ(stored["verify_jwt"], true);
        ASSERT_EQ(stored["files"].size(), kUploadOrder.size());
        for (size_t i = 0; i < kUploadOrder.size(); ++i) {
            std::string name = kUploadOrder[i];
            if (!namePrefix.empty()) {
                name = name.starts_with("../") ? name.substr(3) : namePrefix + name;
            }
            SCOPED_TRACE(name);
            EXPECT_EQ(stored["files"][i]["name"], name);
            EXPECT_EQ(stored["files"][i]["sha256"], sha256Hex(contentOf(kUploadOrder[i])));
        }
    }

    static inline std::string startError;
    static Peer* a;
    static Peer* b;
    ew::test::TempDir work;
    Tool tool;
};
Peer* RoundTrip::a = nullptr;
Peer* RoundTrip::b = nullptr;

TEST_F(RoundTrip, DeployListDownloadSecretsSyncDelete) {
    writeTree(work.path() / "vantorel/functions/hello", kFunction);
    writeTree(work.path() / "vantorel/functions/_shared", kShared);
    const auto project = snapshot(work.path());

    // deploy: the listing in walk order, the banner, and the instance's answer as printed
    std::string listing;
    for (const auto& name : kUploadOrder) {
        listing += "   - " + name + " (" + std::to_string(contentOf(name).size()) + " bytes)\n";
    }
    step({"deploy", "hello"}, envA(), 0,
         "📁 Loading directory: vantorel/functions/hello\n"
         "📁 Loading shared directory: vantorel/functions/_shared\n"
         "✅ Loaded 2 shared file(s)\n"
         "✅ Loaded 6 file(s)\n" +
             listing +
             "\n📋 Deploy Configuration:\n"
             "   Slug: hello\n"
             "   Name: hello\n"
             "   Entrypoint: index.ts\n"
             "   Verify JWT: true (fixed)\n"
             "\n⏳ Deploying...\n"
             "✅ Deploy successful!\n"
             "\n"
             "Response status code: 201\n"
             "Response content:\n"
             "{\n"
             "  \"created_at\": …\n"
             "  \"entrypoint_path\": \"file:///hello/index.ts\",\n"
             "  \"ezbr_sha256\": \"…\n"
             "  \"id\": \"…\n"
             "  \"import_map\": false,\n"
             "  \"import_map_path\": \"\",\n"
             "  \"name\": \"hello\",\n"
             "  \"slug\": \"hello\",\n"
             "  \"status\": \"ACTIVE\",\n"
             "  \"updated_at\": …\n"
             "  \"verify_jwt\": true,\n"
             "  \"version\": 1\n"
             "}\n");
    expectStored(*a, "", "index.ts");

    const std::string rule = "━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\n";
    const std::string helloBlock = rule + "Function #1\n" + rule +
                                   "  ID:             …\n"
                                   "  Slug:           hello\n"
                                   "  Name:           hello\n"
                                   "  Status:         ACTIVE\n"
                                   "  Version:        1\n"
                                   "  Entrypoint:     file:///{ENTRY}\n"
                                   "  Verify JWT:     true\n"
                                   "  Import Map:     false\n"
                                   "\n";
    step({"list"}, envA(), 0,
         "📋 Fetching functions list...\n\n✅ Found 1 function(s):\n\n" +
             fill(helloBlock, {{"ENTRY", "hello/index.ts"}}));

    // download from A: the function's files below /hello/, the shared ones below /_shared/
    std::string saved;
    std::map<std::string, std::string> fromA;
    for (const auto& name : kUploadOrder) {
        std::string served = name.starts_with("../") ? "/" + name.substr(3) : "/hello/" + name;
        saved += "   ✓ " + served + " (" + std::to_string(contentOf(name).size()) + " bytes)\n";
        fromA["out/hello" + served] = contentOf(name);
    }
    step({"download", "-s", "hello", "-o", "out"}, envA(), 0,
         "📥 Downloading function: hello\n\n✅ Successfully downloaded 6 file(s):\n\n" + saved +
             "\n📁 Files saved to: out/hello\n");
    auto expected = project;
    expected.merge(treeOf(fromA));
    EXPECT_EQ(snapshot(work.path()), expected);

    // secrets: values never printed, listed by digest
    step({"secrets", "set", "GREETING=Grüße", " TOKEN = s3cr3t value "}, envA(), 0,
         "🔐 Setting 2 secret(s):\n   - GREETING\n   - TOKEN\n✅ Secrets set successfully!\n");
    std::string header = "VALUE (SHA256)";
    step({"secrets", "list"}, envA(), 0,
         "Found 2 secret(s):\n\n" + pad("NAME", 11) + pad(header, 67) + "UPDATED AT\n" +
             pad("----", 11) + pad("--------------", 67) + "----------\n" + pad("GREETING", 11) +
             sha256Hex("Grüße") + "   …\n" + pad("TOKEN", 11) + sha256Hex("s3cr3t value") +
             "   …\n");
    step({"secrets", "unset", "GREETING"}, envA(), 0,
         "🗑️  Deleting 1 secret(s):\n   - GREETING\n✅ Secrets deleted successfully!\n");
    step({"secrets", "list"}, envA(), 0,
         "Found 1 secret(s):\n\n" + pad("NAME", 8) + pad(header, 67) + "UPDATED AT\n" +
             pad("----", 8) + pad("--------------", 67) + "----------\n" + pad("TOKEN", 8) +
             sha256Hex("s3cr3t value") + "   …\n");

    // sync to B: the names lose their leading slash, so B keeps them below hello/ and _shared/
    step({"sync", "--all", "--source-key", a->key(), "--source-url", a->url(), "--target-key",
          b->key(), "--target-url", b->url()},
         {}, 0,
         "🔄 Starting Edge Functions sync\n"
         "   Source: {A}\n"
         "   Target: {B}\n"
         "\n"
         "📋 Step 1/3: Getting all functions list from source...\n"
         "✅ Found 1 function(s):\n"
         "   - hello\n"
         "\n"
         "📥 Step 2/3: Downloading functions from source...\n"
         "\n"
         "[1/1] Downloading: hello\n"
         "✅ Download successful (6 file(s))\n"
         "\n"
         "✅ Successfully downloaded 1/1 function(s)\n"
         "\n"
         "📤 Step 3/3: Deploying to target instance...\n"
         "\n"
         "[1/1] Deploying: hello\n"
         "✅ Deploy successful\n"
         "\n"
         "==================================================\n"
         "🎉 Sync completed!\n"
         "\n"
         "📋 Sync Details:\n"
         "   Total: 1 function(s)\n"
         "   Successful: 1\n"
         "   Failed: 0\n"
         "\n"
         "   Source: {A}\n"
         "   Target: {B}\n");
    expectStored(*b, "hello/", "hello/index.ts");

    step(withB({"list"}), {}, 0,
         "📋 Fetching functions list...\n\n✅ Found 1 function(s):\n\n" +
             fill(helloBlock, {{"ENTRY", "hello/hello/index.ts"}}));

    // download from B: the same bytes, one level deeper
    std::map<std::string, std::string> fromB;
    saved.clear();
    for (const auto& name : kUploadOrder) {
        std::string served =
            name.starts_with("../") ? "/hello/" + name.substr(3) : "/hello/hello/" + name;
        saved += "   ✓ " + served + " (" + std::to_string(contentOf(name).size()) + " bytes)\n";
        fromB["fromB/hello" + served] = contentOf(name);
    }
    step(withB({"download", "-s", "hello", "-o", "fromB"}), {}, 0,
         "📥 Downloading function: hello\n\n✅ Successfully downloaded 6 file(s):\n\n" + saved +
             "\n📁 Files saved to: fromB/hello\n");
    expected.merge(treeOf(fromB));
    EXPECT_EQ(snapshot(work.path()), expected);

    const std::string deleted =
        "🗑️  Deleting function: hello\n"
        "✅ Delete successful!\n"
        "\n"
        "Response status code: 200\n"
        "Response content:\n"
        "{\n"
        "  \"message\": \"Function deleted\",\n"
        "  \"slug\": \"hello\"\n"
        "}\n";
    step(withB({"delete", "-s", "hello"}), {}, 0, deleted);
    step({"delete", "--slug", "hello"}, envA(), 0, deleted);
    step({"list"}, envA(), 0, "📋 Fetching functions list...\n\n📭 No functions found\n");
    step(withB({"list"}), {}, 0, "📋 Fetching functions list...\n\n📭 No functions found\n");
}

// Names that a form's part header has to encode (a quote, line breaks) or that a parser might
// take for an escape (a backslash) reach the instance exactly as they are on disk.
TEST_F(RoundTrip, NamesNeedingCareInThePartHeaderArriveUnchanged) {
    const std::map<std::string, std::string> files = {
        {"index.ts", "Deno.serve(() => new Response(\"odd\"));\n"},
        {"say \"hi\".ts", "export {};\n"},
        {"back\\slash\\\\.ts", "1"},
        {"line\nfeed.ts", "2"},
        {"carriage\rreturn\r\n.ts", "3"},
        {"dir \"\\\r\n/inner.ts", "4"},
    };
    writeTree(work.path() / "vantorel/functions/odd", files);
    Output r = tool({"deploy", "odd"}, work.path(), envA());
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    auto stored = a->stored("odd");
    EXPECT_EQ(stored["entrypoint_path"], "index.ts");
    std::map<std::string, std::string> got;
    for (const auto& f : stored["files"]) got[f["name"]] = f["sha256"];
    std::map<std::string, std::string> want;
    for (const auto& [name, content] : files) want[name] = sha256Hex(content);
    EXPECT_EQ(got, want);
}

// Names with blanks, "%", "#", "?", letters beyond ASCII and emoji: deploy, then download with
// either reader, gives back the same tree, and so does a download of what sync copied.
TEST_F(RoundTrip, NamesComeBackAsWrittenWithEitherReader) {
    const std::map<std::string, std::string> files = {
        {"index.ts", "import \"./my folder/space file.ts\";\n"},
        {"my folder/space file.ts", "export const spaced = 1;\n"},
        {"x#1.ts", "hash\n"},
        {"x?1.ts", "question\n"},
        {"a%20b.ts", "escape written out\n"},
        {"a b.ts", "blank\n"},
        {"100%.ts", "bare percent\n"},
        {"grüße/straße.ts", "umlauts\n"},
        {"日本語.ts", "kanji\n"},
        {"🙂 emoji.ts", "emoji\n"},
    };
    writeTree(work.path() / "vantorel/functions/names", files);
    auto expectRoundTrip = [&](const std::string& dir, int depth) {
        // Each trip through an instance puts the function's files one folder deeper.
        fs::path below = work.path() / dir / "names";
        for (int i = 0; i < depth; ++i) below /= "names";
        EXPECT_EQ(snapshot(below), treeOf(files)) << dir;
    };
    auto run = [&](const std::vector<std::string>& args, const Env& env) {
        Output r = tool(args, work.path(), env);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err, "");
        return r;
    };

    run({"deploy", "names"}, envA());
    for (std::string reader : {"deno", "native"}) {
        SCOPED_TRACE(reader);
        Env env = envA();
        env["EDGEWARDEN_ESZIP_READER"] = reader;
        run({"download", "-s", "names", "-o", "fromA-" + reader}, env);
        expectRoundTrip("fromA-" + reader, 1);
    }

    run({"sync", "-s", "names", "--source-key", a->key(), "--source-url", a->url(), "--target-key",
         b->key(), "--target-url", b->url()},
        {});
    for (std::string reader : {"deno", "native"}) {
        SCOPED_TRACE(reader);
        run(withB({"download", "-s", "names", "-o", "fromB-" + reader}),
            {{"EDGEWARDEN_ESZIP_READER", reader}});
        expectRoundTrip("fromB-" + reader, 2);
    }
}

// A periodic sync that leaves unchanged functions alone: the second run deploys nothing (no
// version moves on the target), and what the target serves is what the source serves.
TEST_F(RoundTrip, SyncWithSkipDeploysNothingTheSecondTime) {
    a->reset();
    b->reset();
    a->seed("one", {{"index.ts", "import \"./lib/x.ts\";\n"}, {"lib/x.ts", "export {};\n"}});
    a->seed("two", {{"index.ts", "Deno.serve(() => new Response(\"2\"));\n"}});
    const std::vector<std::string> sync = {"sync",         "--all",  "--source-key", a->key(),
                                           "--source-url", a->url(), "--target-key", b->key(),
                                           "--target-url", b->url()};
    const Env skip{{"EDGEWARDEN_SYNC_UNCHANGED", "skip"}};
    auto versions = [&] {
        std::map<std::string, int> out;
        for (const auto& f : b->functions()) out[f["slug"]] = f["version"];
        return out;
    };

    Output first = tool(sync, work.path(), skip);
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("[1/2] Deploying: one\n✅ Deploy successful\n"), std::string::npos)
        << first.out;
    const auto before = versions();
    EXPECT_EQ(before, (std::map<std::string, int>{{"one", 1}, {"two", 1}}));

    Output second = tool(sync, work.path(), skip);
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(second.err, "");
    EXPECT_NE(second.out.find("\n[1/2] Unchanged, not deployed: one\n"
                              "\n[2/2] Unchanged, not deployed: two\n"),
              std::string::npos)
        << second.out;
    EXPECT_NE(second.out.find("   Successful: 2\n   Failed: 0\n   Unchanged, not deployed: 2\n"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(versions(), before);

    // Each trip through an instance puts the files one folder deeper.
    for (const std::string slug : {"one", "two"}) {
        SCOPED_TRACE(slug);
        ASSERT_EQ(tool({"download", "-s", slug, "-o", "fromA"}, work.path(), envA()).status, 0);
        ASSERT_EQ(tool(withB({"download", "-s", slug, "-o", "fromB"}), work.path(), {}).status, 0);
        const auto fromA = snapshot(work.path() / "fromA" / slug / slug);
        EXPECT_FALSE(fromA.empty());
        EXPECT_EQ(snapshot(work.path() / "fromB" / slug / slug / slug), fromA);
    }
}

}  // namespace
}  // namespace ew::e2e

#endif  // _WIN32
