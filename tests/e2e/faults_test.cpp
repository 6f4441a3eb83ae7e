// The built binary against an instance that misbehaves on one request: a body cut short, the
// connection reset, a slow answer, a 500 with an HTML page, a wrong API key, and a redirect to
// another host. Each case checks the whole output with its failure line, the exit status, that
// nothing was left in the working directory or in TMPDIR, and that no key was printed. A
// system whose libcurl cannot be loaded is a fault of the same kind.

#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/e2e.hpp"
#include "support/temp_dir.hpp"

#ifndef _WIN32

#include <dlfcn.h>
#include <zlib.h>

namespace ew::e2e {
namespace {

const std::string kIndex =
    "import { greet } from \"../_shared/greet.ts\";\nconsole.log(greet(\"world\"));\n";
// The shared module that kIndex imports through "../_shared/greet.ts"; its byte count, like
// kIndex's, is spelled into kDeployPreamble and the download listing with std::to_string.
const std::string kGreet = "export const greet = (n: string) => `Hello, ${n}!`;\n";
// The body that the html500 fault answers with, and the text that each {page} token in an expected
// output expands to; its several lines are compared one by one by matchesLines.
const std::string kPage =
    "<!DOCTYPE html>\n<html>\n<head><title>502 Bad Gateway</title></head>\n"
    "<body><h1>Bad Gateway</h1></body>\n</html>\n";
// What the other host answers after a redirect; it fills {elsewhere} and shows up behind a 404 in
// the redirect cases.
const std::string kElsewhere = "nothing for you here\n";
// A key that neither instance accepts; check also makes sure it never appears in the output.
const std::string kWrongKey = "wrong-key-5e6a";

// What deploy prints before its request for the project that every case works in.
const std::string kDeployPreamble =
    "📁 Loading directory: vantorel/functions/hello\n"
    "📁 Loading shared directory: vantorel/functions/_shared\n"
    "✅ Loaded 1 shared file(s)\n"
    "✅ Loaded 2 file(s)\n"
    "   - index.ts (" +
    std::to_string(kIndex.size()) +
    " bytes)\n"
    "   - ../_shared/greet.ts (" +
    std::to_string(kGreet.size()) +
    " bytes)\n"
    "\n"
    "📋 Deploy Configuration:\n"
    "   Slug: hello\n"
    "   Name: hello\n"
    "   Entrypoint: index.ts\n"
    "   Verify JWT: true (fixed)\n"
    "\n"
    "⏳ Deploying...\n";
// {A} and {B} stay tokens here and are replaced by the instances' URLs only when check fills the
// pattern.
const std::string kSyncPreamble =
    "🔄 Starting Edge Functions sync\n"
    "   Source: {A}\n"
    "   Target: {B}\n"
    "\n"
    "📋 Step 1/3: Preparing to sync single function...\n"
    "Function: hello\n"
    "\n"
    "📥 Step 2/3: Downloading functions from source...\n"
    "\n"
    "[1/1] Downloading: hello\n";
// Printed once the source download of "hello" has worked and before the target deploy is tried, so
// it sits between kSyncPreamble and a target-side failure line.
const std::string kSyncToDeploy =
    "✅ Download successful (2 file(s))\n"
    "\n"
    "✅ Successfully downloaded 1/1 function(s)\n"
    "\n"
    "📤 Step 3/3: Deploying to target instance...\n"
    "\n"
    "[1/1] Deploying: hello\n";
// The summary a sync prints when its single function fails to deploy, with the source and target
// URLs again left as tokens.
const std::string kSyncDeployFailed =
    "\n"
    "==================================================\n"
    "⚠️  Sync partially completed\n"
    "\n"
    "📋 Sync Details:\n"
    "   Total: 1 function(s)\n"
    "   Successful: 0\n"
    "   Failed: 1\n"
    "\n"
    "❌ Failed to deploy:\n"
    "   - hello\n"
    "\n"
    "   Source: {A}\n"
    "   Target: {B}\n";

// Each "{KA}", "{A}", "{KB}" and "{B}" argument is filled in by check; sync cases run with an
// empty environment, so the keys and URLs reach the program only through these flags.
const std::vector<std::string> kSyncHello = {"sync", "--slug",       "hello", "--source-key",
                                             "{KA}", "--source-url", "{A}",   "--target-key",
                                             "{KB}", "--target-url", "{B}"};

// Instance A holds the function "hello"; B is empty. Every case starts from that state.
class Faults : public ::testing::Test {
  protected:
    // Both instances start once for the whole suite; a start failure is kept in startError rather
    // than thrown, and if the first Peer throws, b stays null as well.
    static void SetUpTestSuite() {
        try {
            a = new Peer("e2e-key-a-c41b");
            b = new Peer("e2e-key-b-0d97");
        } catch (const std::exception& e) {
            startError = e.what();
        }
    }
    // Deleting a Peer closes its standard input and waits up to five seconds before killing it, so
    // the Deno processes do not outlive the suite.
    static void TearDownTestSuite() {
        delete a;
        delete b;
    }
    // Fails each test at once when the instances could not start, before resetPeers would
    // dereference a null pointer.
    void SetUp() override {
        ASSERT_EQ(startError, "");
        resetPeers();
    }
    // Brings both instances back to the state every case assumes: A holding "hello" with its
    // entrypoint and the shared file under its relative name, B empty. The loops call it again per
    // case so one case's fault or changes cannot reach the next.
    void resetPeers() {
        a->reset();
        b->reset();
        a->seed("hello", {{"index.ts", kIndex}, {"../_shared/greet.ts", kGreet}});
    }

    // The token names fill replaces; fill walks this map in key order, and no token here is a
    // substring of another, so the order does not change the result.
    std::map<std::string, std::string> vars() const {
        return {{"A", a->url()},      {"B", b->url()}, {"KA", a->key()},         {"KB", b->key()},
                {"WRONG", kWrongKey}, {"page", kPage}, {"elsewhere", kElsewhere}};
    }

    // Runs the command in a fresh project directory and checks status, output, an empty
    // standard error, that no key appears, and that the directory holds the project plus
    // `writes` afterwards, nothing else.
    void check(std::vector<std::string> args, const Env& env, int status,
               const std::string& pattern, const std::map<std::string, std::string>& writes = {}) {
        // Arguments are taken by value so the tokens can be filled in place without touching the
        // caller's vector.
        for (auto& arg : args) arg = fill(arg, vars());
        // A new directory per call, so the tree comparison at the end only sees what this run
        // left.
        ew::test::TempDir work;
        writeTree(work.path(), {{"vantorel/functions/hello/index.ts", kIndex},
                                {"vantorel/functions/_shared/greet.ts", kGreet}});
        // The expected tree starts as the project exactly as written; snapshot records directories
        // with a trailing slash, so the project's own directories are already in it.
        auto expected = snapshot(work.path());
        for (const auto& [rel, content] : writes) {
            expected[rel] = content;
            // Adds every parent directory of a written file with its trailing slash, the way
            // snapshot lists them: "hello/hello/index.ts" adds "hello/hello/" and then "hello/",
            // and the loop stops when parent_path is empty.
            for (fs::path p = fs::path(rel).parent_path(); !p.empty(); p = p.parent_path()) {
                expected[p.generic_string() + "/"] = "";
            }
        }
        // Tool gives the run its own TMPDIR and fails the test if anything is left in it
        // afterwards.
        Output r = tool(args, work.path(), env);
        EXPECT_EQ(r.status, status);
        // The pattern is filled too, so "{page}" becomes the multi-line HTML and "{A}" the
        // instance URL before the line-by-line match, where a trailing "…" accepts any library
        // wording.
        EXPECT_TRUE(matchesLines(r.out, fill(pattern, vars())));
        EXPECT_EQ(r.err, "");
        // Covers both instances' keys and the wrong key, whichever the case used.
        for (const std::string& key : {a->key(), b->key(), kWrongKey}) {
            EXPECT_EQ(r.out.find(key), std::string::npos) << "a key was printed";
        }
        // An exact comparison: a stray file, a leftover empty directory or a missing expected
        // write all fail here.
        EXPECT_EQ(snapshot(work.path()), expected);
    }
    // The environment non-sync commands take their key and URL from, always pointing at A.
    Env envA() const { return {{"VANTOREL_API_KEY", a->key()}, {"VANTOREL_API_URL", a->url()}}; }

    // Inline, so it needs no definition outside the class, unlike the two pointers below.
    static inline std::string startError;
    static Peer* a;
    static Peer* b;
    // Each test object has its own Tool and so its own TMPDIR, emptied after every call.
    Tool tool;
};
Peer* Faults::a = nullptr;
Peer* Faults::b = nullptr;

struct FaultCase {
    std::string name;
    // Only 'A' selects instance A; any other value arms the fault on B.
    char peer;         // the instance that misbehaves
    std::string mode;  // cut, reset, slow, html500
    std::string path;  // the request it hits, below the edge API prefix
    std::vector<std::string> args;
    int status;
    std::string out;
    // Only the slow download adds files; failing runs must leave the project as it was.
    std::map<std::string, std::string> writes = {};  // files a successful run adds
};

// Each case arms one fault on one request path, runs one command once and checks its full output,
// status and leftovers.
TEST_F(Faults, EachFaultGivesItsFailureLineAndLeavesNothingBehind) {
    const std::string fetching = "📋 Fetching functions list...\n\n";
    const std::string downloading = "📥 Downloading function: hello\n";
    const std::string deleting = "🗑️  Deleting function: hello\n";
    const std::string setting = "🔐 Setting 1 secret(s):\n   - TOKEN\n";
    const std::string unsetting = "🗑️  Deleting 1 secret(s):\n   - TOKEN\n";
    // Still holds the {A} token, filled in by check along with the rest of the expected output.
    const std::string edge = "{A}/api/edge-api/v1/projects/default";
    const std::vector<FaultCase> cases = {
        // body cut short: the announced length never arrives
        {"list, cut",
         'A',
         "cut",
         "/functions",
         {"list"},
         1,
         fetching + "❌ Failed to fetch list: failed to read response: …\n"},
        {"download, cut",
         'A',
         "cut",
         "/functions/hello/body",
         {"download", "-s", "hello"},
         1,
         downloading + "❌ Download failed: failed to read response data: …\n"},
        {"deploy, cut",
         'A',
         "cut",
         "/functions/deploy",
         {"deploy", "hello"},
         1,
         kDeployPreamble + "❌ Deploy failed: failed to read response: …\n"},
        {"delete, cut",
         'A',
         "cut",
         "/functions/hello",
         {"delete", "-s", "hello"},
         1,
         deleting + "❌ Delete failed: failed to read response: …\n"},
        {"secrets list, cut",
         'A',
         "cut",
         "/secrets",
         {"secrets", "list"},
         1,
         "❌ Failed to list secrets: failed to read response: …\n"},
        {"sync, source body cut", 'A', "cut", "/functions/hello/body", kSyncHello, 1,
         kSyncPreamble + "⚠️  Download failed: failed to read response data: …\n"
                         "\n"
                         "❌ All functions failed to download\n"},

        // connection reset before any answer
        {"list, reset",
         'A',
         "reset",
         "/functions",
         {"list"},
         1,
         fetching + "❌ Failed to fetch list: list request failed: Get \"" + edge +
             "/functions\": …\n"},
        {"download, reset",
         'A',
         "reset",
         "/functions/hello/body",
         {"download", "-s", "hello"},
         1,
         downloading + "❌ Download failed: download request failed: Get \"" + edge +
             "/functions/hello/body\": …\n"},
        {"deploy, reset",
         'A',
         "reset",
         "/functions/deploy",
         {"deploy", "hello"},
         1,
         kDeployPreamble + "❌ Deploy failed: request failed: Post \"" + edge +
             "/functions/deploy?slug=hello\": …\n"},
        {"secrets set, reset",
         'A',
         "reset",
         "/secrets",
         {"secrets", "set", "TOKEN=x"},
         1,
         setting + "❌ Failed to set secrets: request failed: Post \"" + edge + "/secrets\": …\n"},
        {"secrets unset, reset",
         'A',
         "reset",
         "/secrets",
         {"secrets", "unset", "TOKEN"},
         1,
         unsetting + "❌ Failed to delete secrets: request failed: Delete \"" + edge +
             "/secrets\": …\n"},
        {"sync, target deploy reset", 'B', "reset", "/functions/deploy", kSyncHello, 1,
         kSyncPreamble + kSyncToDeploy +
             "⚠️  Deploy failed: request failed: Post \"{B}/api/edge-api/v1/projects/default/"
             "functions/deploy?slug=hello\": …\n" +
             kSyncDeployFailed},

        // a slow answer is still an answer: there is no overall time-out
        {"list, slow",
         'A',
         "slow",
         "/functions",
         {"list"},
         0,
         fetching + "✅ Found 1 function(s):\n\n…\n"},
        {"deploy, slow",
         'A',
         "slow",
         "/functions/deploy",
         {"deploy", "hello"},
         0,
         kDeployPreamble + "✅ Deploy successful!\n\nResponse status code: 200\n…\n"},
        {"download, slow",
         'A',
         "slow",
         "/functions/hello/body",
         {"download", "-s", "hello"},
         0,
         downloading + "\n✅ Successfully downloaded 2 file(s):\n\n   ✓ /hello/index.ts (" +
             std::to_string(kIndex.size()) + " bytes)\n   ✓ /_shared/greet.ts (" +
             std::to_string(kGreet.size()) + " bytes)\n\n📁 Files saved to: hello\n",
         {{"hello/hello/index.ts", kIndex}, {"hello/_shared/greet.ts", kGreet}}},

        // a gateway's HTML error page, shown as it came
        {"list, html 500",
         'A',
         "html500",
         "/functions",
         {"list"},
         1,
         fetching +
             "❌ Failed to fetch list\nResponse status code: 500\nResponse content: {page}\n"},
        {"download, html 500",
         'A',
         "html500",
         "/functions/hello/body",
         {"download", "-s", "hello"},
         1,
         downloading + "❌ Download failed: download failed (status code: 500): {page}\n"},
        {"deploy, html 500",
         'A',
         "html500",
         "/functions/deploy",
         {"deploy", "hello"},
         1,
         kDeployPreamble +
             "❌ Deploy failed\nResponse status code: 500\nResponse content: {page}\n"},
        {"delete, html 500",
         'A',
         "html500",
         "/functions/hello",
         {"delete", "-s", "hello"},
         1,
         deleting + "❌ Delete failed\nResponse status code: 500\nResponse content: {page}\n"},
        {"secrets list, html 500",
         'A',
         "html500",
         "/secrets",
         {"secrets", "list"},
         1,
         "❌ Failed to list secrets (status 500)\n"},
        {"secrets set, html 500",
         'A',
         "html500",
         "/secrets",
         {"secrets", "set", "TOKEN=x"},
         1,
         setting + "❌ Failed to set secrets (status 500)\n{page}\n"},
        {"sync, target deploy html 500", 'B', "html500", "/functions/deploy", kSyncHello, 1,
         kSyncPreamble + kSyncToDeploy + "⚠️  Deploy failed (status code: 500)\n{page}\n" +
             kSyncDeployFailed},
    };
    // Each case resets the instances first, so a successful slow deploy or download cannot change
    // what later cases see.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetPeers();
        (c.peer == 'A' ? a : b)->fault(c.mode, c.path, kPage);
        // One attempt: a second would meet no fault, and the failure line is what is checked.
        Env env = c.args.front() == "sync" ? Env{} : envA();
        // With no retries, the single armed fault is the only thing the command meets on that
        // request.
        env["EDGEWARDEN_RETRIES"] = "0";
        check(c.args, env, c.status, c.out, c.writes);
    }
}

// A wrong key is given on the command line for every command; each must fail with status 1 and
// leave both instances as seeded.
TEST_F(Faults, WrongKeyFailsEveryCommandAndChangesNothing) {
    // The compact JSON body the instance sends with a 401; invalidIndented is the same body as
    // delete and deploy print it, pretty-printed on its own lines.
    const std::string invalid = "{\"error\":\"Invalid API key\"}";
    const std::string invalidIndented =
        "Response content:\n{\n  \"error\": \"Invalid API key\"\n}\n";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"list",
         {"list"},
         "📋 Fetching functions list...\n\n❌ Failed to fetch list\nResponse status code: 401\n"
         "Response content: " +
             invalid + "\n"},
        {"delete",
         {"delete", "-s", "hello"},
         "🗑️  Deleting function: hello\n❌ Delete failed\nResponse status code: 401\n" +
             invalidIndented},
        {"deploy",
         {"deploy", "hello"},
         kDeployPreamble + "❌ Deploy failed\nResponse status code: 401\n" + invalidIndented},
        {"download",
         {"download", "-s", "hello"},
         "📥 Downloading function: hello\n❌ Download failed: download failed (status code: "
         "401): " +
             invalid + "\n"},
        {"secrets list", {"secrets", "list"}, "❌ Failed to list secrets (status 401)\n"},
        {"secrets set",
         {"secrets", "set", "TOKEN=x"},
         "🔐 Setting 1 secret(s):\n   - TOKEN\n❌ Failed to set secrets (status 401)\n" + invalid +
             "\n"},
        {"secrets unset",
         {"secrets", "unset", "TOKEN"},
         "🗑️  Deleting 1 secret(s):\n   - TOKEN\n❌ Failed to delete secrets (status 401)\n" +
             invalid + "\n"},
        {"sync, wrong source key",
         {"sync", "--all", "--source-key", "{WRONG}", "--source-url", "{A}", "--target-key", "{KB}",
          "--target-url", "{B}"},
         "🔄 Starting Edge Functions sync\n   Source: {A}\n   Target: {B}\n\n"
         "📋 Step 1/3: Getting all functions list from source...\n"
         "❌ Failed to get functions list (status code: 401)\n" +
             invalid + "\n"},
        {"sync, wrong target key",
         {"sync", "--slug", "hello", "--source-key", "{KA}", "--source-url", "{A}", "--target-key",
          "{WRONG}", "--target-url", "{B}"},
         kSyncPreamble + kSyncToDeploy + "⚠️  Deploy failed (status code: 401)\n" + invalid +
             "\n" + kSyncDeployFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto args = c.args;
        // Commands other than sync get the wrong key and A's URL through -k and -u, and the
        // environment is empty, so no other key can reach them.
        if (args.front() != "sync") args.insert(args.end(), {"-k", "{WRONG}", "-u", "{A}"});
        check(args, {}, 1, c.out);
        // A still has its one seeded function at version 1, so no rejected deploy or delete went
        // through, and B still has none.
        auto onA = a->functions();
        ASSERT_EQ(onA.size(), 1u);
        EXPECT_EQ(onA[0]["version"], 1) << "the function was changed";
        EXPECT_TRUE(b->functions().empty());
    }
}

// A redirects one request to another host; a request without a body may follow it, but the other
// host must never see the API key, and a request with a body must not be sent there at all.
TEST_F(Faults, RedirectToAnotherHostNeverCarriesTheKey) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string path;
        int redirect;
        std::string out;
        std::string method;  // of the request that reaches the other host; "": none does
        bool body;           // whether that request still carries the body
    };
    // The other host's 404 with its answer, as list and delete print it after following a
    // redirect.
    const std::string notThere = "Response status code: 404\nResponse content: {elsewhere}\n";
    const std::vector<Case> cases = {
        {"list, 307",
         {"list"},
         "/functions",
         307,
         "📋 Fetching functions list...\n\n❌ Failed to fetch list\n" + notThere,
         "GET",
         false},
        {"download, 302",
         {"download", "-s", "hello"},
         "/functions/hello/body",
         302,
         "📥 Downloading function: hello\n"
         "❌ Download failed: download failed (status code: 404): {elsewhere}\n",
         "GET",
         false},
        {"deploy, 307 keeps the upload from the other host",
         {"deploy", "hello"},
         "/functions/deploy",
         307,
         kDeployPreamble + "❌ Deploy failed\nResponse status code: 307\nResponse content: \n",
         "",
         false},
        {"deploy, 303 is not turned into a GET",
         {"deploy", "hello"},
         "/functions/deploy",
         303,
         kDeployPreamble + "❌ Deploy failed\nResponse status code: 303\nResponse content: \n",
         "",
         false},
        {"delete, 307",
         {"delete", "-s", "hello"},
         "/functions/hello",
         307,
         "🗑️  Deleting function: hello\n❌ Delete failed\n" + notThere,
         "DELETE",
         false},
        {"secrets set, 308 keeps the values from the other host",
         {"secrets", "set", "TOKEN=x"},
         "/secrets",
         308,
         "🔐 Setting 1 secret(s):\n   - TOKEN\n❌ Failed to set secrets (status 308)\n\n",
         "",
         false},
        {"sync, source list 301",
         {"sync", "--all", "--source-key", "{KA}", "--source-url", "{A}", "--target-key", "{KB}",
          "--target-url", "{B}"},
         "/functions",
         301,
         "🔄 Starting Edge Functions sync\n   Source: {A}\n   Target: {B}\n\n"
         "📋 Step 1/3: Getting all functions list from source...\n"
         "❌ Failed to get functions list (status code: 404)\n{elsewhere}\n",
         "GET",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetPeers();
        // Here the page argument is what the other host answers, and the status picks which
        // redirect code A sends.
        a->fault("redirect", c.path, kElsewhere, c.redirect);
        check(c.args, c.args.front() == "sync" ? Env{} : envA(), 1, c.out);
        auto seen = a->otherHostRequests();
        // The cases with a body expect the tool to stop at the redirect and report its status
        // itself, so nothing may reach the other host.
        if (c.method.empty()) {
            EXPECT_TRUE(seen.empty()) << "a request with a body reached the other host";
            continue;
        }
        // Exactly one request: the redirect was followed once and not retried.
        ASSERT_EQ(seen.size(), 1u) << "the redirect was not followed";
        EXPECT_EQ(seen[0]["method"], c.method);
        EXPECT_EQ(seen[0]["bodyBytes"].get<int>() > 0, c.body);
        // Each header is a name and value pair; names are lowercased because header names are
        // case-insensitive, and the value is also checked so the key cannot travel under another
        // name.
        for (const auto& header : seen[0]["headers"]) {
            std::string name = header[0];
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            EXPECT_NE(name, "apikey") << "the API key reached the other host";
            EXPECT_NE(header[1], a->key()) << "the API key reached the other host as " << name;
        }
    }
}

// libcurl is opened on the first request. When what the loader finds under its name is no
// library at all, or a library without curl's functions, that request fails with the
// command's usual failure line and the program ends with status 1, like any failed transfer.
TEST(MissingLibcurl, EachRequestFailsWithItsFailureLine) {
    // Only a dynamically linked build goes through the loader, so only there can LD_LIBRARY_PATH
    // offer it a broken libcurl.
    if (!needsLoader(ew::test::programPath())) {
        GTEST_SKIP() << "the program under test is a static build, which carries libcurl inside "
                        "it and opens no library";
    }
    ew::test::TempDir notALibrary, notCurl;
    // A plain text file under libcurl's name, which the loader rejects as no library at all.
    notALibrary.write("libcurl.so.4", "not a shared library\n");
    // dladdr gives the file of the zlib the test itself has loaded; copied under libcurl's name,
    // it is a real shared library without curl's functions.
    Dl_info zlib{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&zlibVersion), &zlib), 0);
    fs::copy_file(zlib.dli_fname, notCurl / "libcurl.so.4");

    // Loading libcurl fails before any connection, so the port is never contacted.
    const std::string url = "http://127.0.0.1:9";  // never reached
    const std::string edge = url + "/api/edge-api/v1/projects/default";
    struct Case {
        std::string name;
        // Held by reference, so each case names one of the two directories above without copying
        // it.
        const ew::test::TempDir& libraries;
        std::vector<std::string> args;
        std::string out;
    };
    // The expected reason names the exact file the loader was pointed at, followed by the loader's
    // own wording, which "…" accepts.
    auto reason = [](const ew::test::TempDir& dir) {
        return "cannot load libcurl: " + (dir / "libcurl.so.4").string() + ": …\n";
    };
    const Case cases[] = {
        {"no library, list",
         notALibrary,
         {"list"},
         "📋 Fetching functions list...\n\n❌ Failed to fetch list: list request failed: Get \"" +
             edge + "/functions\": " + reason(notALibrary)},
        {"no curl functions, list",
         notCurl,
         {"list"},
         "📋 Fetching functions list...\n\n❌ Failed to fetch list: list request failed: Get \"" +
             edge + "/functions\": " + reason(notCurl)},
        {"no curl functions, download",
         notCurl,
         {"download", "-s", "hello"},
         "📥 Downloading function: hello\n❌ Download failed: download request failed: Get \"" +
             edge + "/functions/hello/body\": " + reason(notCurl)},
    };
    // One Tool for all cases; each call checks that its TMPDIR is empty and then clears it.
    Tool tool;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ew::test::TempDir work;
        // LD_LIBRARY_PATH makes the loader look in the case's directory first, so it finds the
        // broken libcurl.so.4 there.
        Output r = tool(c.args, work.path(),
                        {{"VANTOREL_API_KEY", "key-7f3e"},
                         {"VANTOREL_API_URL", url},
                         {"LD_LIBRARY_PATH", c.libraries.path().string()}});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(matchesLines(r.out, c.out));
        EXPECT_EQ(r.err, "");
        // A failed load must leave the empty working directory empty.
        EXPECT_TRUE(snapshot(work.path()).empty());
    }
}

}  // namespace
}  // namespace ew::e2e

#endif  // _WIN32
