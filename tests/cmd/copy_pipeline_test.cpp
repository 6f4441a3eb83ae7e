// The migrate and sync pipeline, run in-process against a local source (an instance or the
// management API) and a local target, with real bundles unpacked by the configured reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>
#include "client/settings.hpp"

#include "cmd/command_test.hpp"
#include "cmd/migrate.hpp"
#include "cmd/settings.hpp"
#include "cmd/sync.hpp"

namespace ew::test {
namespace {

constexpr std::string_view kEdgeFunctions = "/api/edge-api/v1/projects/default/functions";

// The bundles of tests/fixtures/transfer_bundles.ts, by slug.
const std::map<std::string, std::string>& bundles() {
    static const std::map<std::string, std::string> all = [] {
        static TempDir dir;
        std::string cmd = "deno run --quiet --allow-write " +
                          sourcePath("tests/fixtures/transfer_bundles.ts") + " " +
                          dir.path().string();
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            out[e.path().stem().string()] = s.str();
        }
        return out;
    }();
    return all;
}

// The process environment without any configuration, so the runtime is found on PATH; without
// the runtime, bundles are read natively.
Env runtimeEnv(bool withRuntime = true) {
    Env env = Env::fromProcess();
    env.unset("VANTOREL_API_KEY");
    env.unset("VANTOREL_API_URL");
    env.unset("EDGEWARDEN_ESZIP_READER");
    if (!withRuntime) env.set("PATH", "/nonexistent");
    return env;
}

struct Part {
    std::string name;
    std::string content;
};

// The parts of a multipart body, in order.
std::vector<Part> parseMultipart(const ReceivedRequest& req) {
    std::string type = req.header("Content-Type").value_or("");
    std::string delimiter = "--" + type.substr(type.find("boundary=") + 9);
    std::vector<Part> parts;
    const std::string& body = req.body;
    for (size_t at = body.find(delimiter); at != std::string::npos;) {
        size_t start = at + delimiter.size();
        if (body.compare(start, 2, "--") == 0) break;
        size_t headerEnd = body.find("\r\n\r\n", start);
        size_t next = body.find("\r\n" + delimiter, headerEnd);
        std::string header = body.substr(start, headerEnd - start);
        size_t name = header.find("name=\"") + 6;
        parts.push_back({header.substr(name, header.find('"', name) - name),
                         body.substr(headerEnd + 4, next - headerEnd - 4)});
        at = next == std::string::npos ? next : next + 2;
    }
    return parts;
}

struct WantDeploy {
    std::string slug;
    std::string metadata;
    std::vector<std::string> files;
};

// With several jobs the deployments may arrive in any order, so both sides are put in slug
// order; each function must still arrive exactly once.
void expectDeploys(const RecordingServer& target, std::vector<WantDeploy> want, bool inOrder) {
    auto got = target.requests();
    if (!inOrder) {
        std::stable_sort(got.begin(), got.end(),
                         [](const auto& x, const auto& y) { return x.target < y.target; });
        std::stable_sort(want.begin(), want.end(),
                         [](const auto& x, const auto& y) { return x.slug < y.slug; });
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].slug);
        EXPECT_EQ(got[i].method, "POST");
        EXPECT_EQ(got[i].target, std::string(kEdgeFunctions) + "/deploy?slug=" + want[i].slug);
        EXPECT_EQ(got[i].header("apiKey"), "target-key");
        EXPECT_EQ(got[i].header("Authorization"), std::nullopt);
        auto parts = parseMultipart(got[i]);
        ASSERT_EQ(parts.size(), want[i].files.size() + 2);
        EXPECT_EQ(parts[0].name, "slug");
        EXPECT_EQ(parts[0].content, want[i].slug);
        EXPECT_EQ(parts[1].name, "metadata");
        EXPECT_EQ(parts[1].content, want[i].metadata);
        for (size_t f = 0; f < want[i].files.size(); ++f) {
            EXPECT_EQ(parts[f + 2].name, want[i].files[f]);
        }
    }
}

std::string metadata(std::string_view entry, std::string_view name) {
    return "{\"entrypoint_path\":\"" + std::string(entry) + "\",\"name\":\"" + std::string(name) +
           "\",\"verify_jwt\":true}";
}

// The source serves bodies by slug: a known bundle, or the given status and body.
struct Body {
    std::string slug{};
    int status = 200;
    std::string content{};  // empty with status 200: the fixture bundle of that slug
    int busyFirst = 0;      // 503 answers before that one
    bool stalls = false;    // every answer stops halfway through the body and stays silent
};

enum class Command { Migrate, Sync };

struct Case {
    std::string_view name{};
    Command command{};
    bool all = true;
    std::string slug{};
    std::string displayName{};
    int listStatus = 200;
    std::string listBody{};
    std::vector<Body> bodies{};
    std::map<std::string, int> targetStatus{};  // by slug; 201 otherwise
    std::map<std::string, std::string> env{};   // set for the run
    std::string want{};                         // with SOURCE and TARGET for the servers' URLs
    int wantStatus = 0;
    std::vector<WantDeploy> wantDeploys{};
};

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

// `jobs` is EDGEWARDEN_JOBS; unset runs the default number at once. The output must not
// depend on it.
void runWithJobs(const Case& c, bool withRuntime, const std::string& jobs) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(withRuntime ? "runtime reader" : "native reader");
    SCOPED_TRACE("EDGEWARDEN_JOBS=" + jobs);
    RecordingServer source, target;
    const bool migrate = c.command == Command::Migrate;
    int busy = 0, stalled = 0;
    const std::string listPath =
        migrate ? "/v1/projects/ref123/functions" : std::string(kEdgeFunctions);
    source.answer("GET", listPath, c.listStatus, c.listBody);
    for (const auto& b : c.bodies) {
        std::string content =
            b.content.empty() && b.status == 200 ? bundles().at(b.slug) : b.content;
        std::vector<RecordingServer::Handler> answers(b.busyFirst, answerWith(503, "busy"));
        if (b.stalls) {
            answers.push_back(stallMidBody(content.substr(0, content.size() / 2), content.size()));
        } else {
            answers.push_back(
                [status = b.status, content](const ReceivedRequest&, httplib::Response& res) {
                    res.status = status;
                    res.set_content(content, "application/octet-stream");
                });
        }
        source.on("GET", listPath + "/" + b.slug + "/body", inTurn(std::move(answers)));
        busy += b.busyFirst;
        stalled += b.stalls ? 1 : 0;
    }
    target.otherwise([&](const ReceivedRequest& req, httplib::Response& res) {
        std::string slug = req.target.substr(req.target.find("slug=") + 5);
        auto it = c.targetStatus.find(slug);
        res.status = it == c.targetStatus.end() ? 201 : it->second;
        res.set_content(res.status == 409 ? "{\"error\":\"conflict\"}" : "{\"ok\":true}",
                        "application/json");
    });

    Env env = runtimeEnv(withRuntime);
    TempDir tmp;
    env.set("TMPDIR", tmp.path().string());
    env.unset("EDGEWARDEN_JOBS");
    if (!jobs.empty()) env.set("EDGEWARDEN_JOBS", jobs);
    for (const auto& [name, value] : c.env) env.set(name, value);
    CapturedIo cap(env);
    int status = 0;
    if (migrate) {
        cmd::MigrateOptions opt{.slug = c.slug,
                                .all = c.all,
                                .sourceRef = "ref123",
                                .sourceToken = "pat-secret",
                                .targetKey = "target-key",
                                .targetUrl = target.url(),
                                .name = c.displayName,
                                .managementApiBase = source.url()};
        status = cmd::runMigrate(opt, {}, cap.io);
    } else {
        cmd::SyncOptions opt{.slug = c.slug,
                             .all = c.all,
                             .sourceKey = "source-key",
                             .sourceUrl = source.url(),
                             .targetKey = "target-key",
                             .targetUrl = target.url(),
                             .name = c.displayName};
        status = cmd::runSync(opt, {}, cap.io);
    }
    std::string want =
        replaceAll(replaceAll(c.want, "SOURCE", source.url()), "TARGET", target.url());
    expectOutput(cap.outText(), want);
    EXPECT_EQ(status, c.wantStatus);
    for (const auto& r : source.requests()) {
        if (migrate) {
            EXPECT_EQ(r.header("Authorization"), "Bearer pat-secret") << r.target;
            EXPECT_EQ(r.header("apiKey"), std::nullopt);
        } else {
            EXPECT_EQ(r.header("apiKey"), "source-key") << r.target;
        }
    }
    // Neither credential is ever printed.
    EXPECT_EQ(cap.outText().find("pat-secret"), std::string::npos);
    EXPECT_EQ(cap.outText().find("-key"), std::string::npos);
    expectDeploys(target, c.wantDeploys, jobs == "1");
    // The downloads were held on disk, and nothing of them is left.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    // Each retry is told on standard error, one line each, and nothing else is.
    const std::string err = cap.errText();
    const int retries = c.env.contains("EDGEWARDEN_RETRIES")
                            ? std::stoi(c.env.at("EDGEWARDEN_RETRIES"))
                            : client::Settings{}.retries;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), busy + stalled * retries) << err;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.find("503 Service Unavailable; retrying in ") != std::string::npos ||
                    line.find("idle timeout: nothing sent or received for ") != std::string::npos)
            << line;
    }
}

// One at a time, then several at once.
void run(const Case& c, bool withRuntime = true) {
    runWithJobs(c, withRuntime, "1");
    runWithJobs(c, withRuntime, "");
}

TEST(Transfer, CopiesEveryFunction) {
    const Case cases[] = {
        {
            .name = "sync of all, names and entrypoints from the bundles",
            .command = Command::Sync,
            .listBody = R"([{"slug":"hello","version":3},{"slug":"nested"},{"slug":"double"}])",
            .bodies = {{"hello"}, {"nested"}, {"double"}},
            .want = "🔄 Starting Edge Functions sync\n"
                    "   Source: SOURCE\n"
                    "   Target: TARGET\n\n"
                    "📋 Step 1/3: Getting all functions list from source...\n"
                    "✅ Found 3 function(s):\n"
                    "   - hello\n   - nested\n   - double\n"
                    "\n📥 Step 2/3: Downloading functions from source...\n"
                    "\n[1/3] Downloading: hello\n✅ Download successful (2 file(s))\n"
                    "\n[2/3] Downloading: nested\n✅ Download successful (2 file(s))\n"
                    "\n[3/3] Downloading: double\n✅ Download successful (1 file(s))\n"
                    "\n✅ Successfully downloaded 3/3 function(s)\n"
                    "\n📤 Step 3/3: Deploying to target instance...\n"
                    "\n[1/3] Deploying: hello\n✅ Deploy successful\n"
                    "\n[2/3] Deploying: nested\n✅ Deploy successful\n"
                    "\n[3/3] Deploying: double\n✅ Deploy successful\n"
                    "\n==================================================\n"
                    "🎉 Sync completed!\n"
                    "\n📋 Sync Details:\n"
                    "   Total: 3 function(s)\n   Successful: 3\n   Failed: 0\n"
                    "\n   Source: SOURCE\n"
                    "   Target: TARGET\n",
            .wantDeploys = {{"hello", metadata("index.ts", "hello"), {"index.ts", "lib/greet.ts"}},
                            {"nested",
                             metadata("index.ts", "nested"),
                             {"src/index.ts", "index.ts"}},
                            {"double", metadata("index.ts", "double"), {"/index.ts"}}},
        },
        {
            .name = "migrate of one slug under a display name",
            .command = Command::Migrate,
            .all = false,
            .slug = "hello",
            .displayName = "Hello & Co",
            .bodies = {{"hello"}},
            .want = "🚀 Starting Edge Functions migration\n"
                    "   Source project: ref123 (Vantorel Cloud)\n"
                    "   Target: TARGET\n\n"
                    "📋 Step 1/3: Preparing to migrate single function...\n"
                    "Function: hello\n"
                    "\n📥 Step 2/3: Downloading functions...\n"
                    "\n[1/1] Downloading: hello\n✅ Download successful (2 file(s))\n"
                    "\n✅ Successfully downloaded 1/1 function(s)\n"
                    "\n📤 Step 3/3: Deploying to target instance...\n"
                    "\n[1/1] Deploying: hello\n✅ Deploy successful\n"
                    "\n==================================================\n"
                    "🎉 Migration completed!\n"
                    "\n📋 Migration Details:\n"
                    "   Total: 1 function(s)\n   Successful: 1\n   Failed: 0\n"
                    "\n   Source: ref123 (Vantorel Cloud)\n"
                    "   Target: TARGET\n",
            .wantDeploys = {{"hello",
                             metadata("index.ts", "Hello \\u0026 Co"),
                             {"index.ts", "lib/greet.ts"}}},
        },
        {
            .name = "a display name is ignored with --all; migrate reads only the slug key",
            .command = Command::Migrate,
            .displayName = "Ignored",
            .listBody = R"([{"slug":"hello","version":"not a number","id":7}])",
            .bodies = {{"hello"}},
            .want = "🚀 Starting Edge Functions migration\n"
                    "   Source project: ref123 (Vantorel Cloud)\n"
                    "   Target: TARGET\n\n"
                    "📋 Step 1/3: Getting all functions list...\n"
                    "✅ Found 1 function(s):\n   - hello\n"
                    "\n📥 Step 2/3: Downloading functions...\n"
                    "\n[1/1] Downloading: hello\n✅ Download successful (2 file(s))\n"
                    "\n✅ Successfully downloaded 1/1 function(s)\n"
                    "\n📤 Step 3/3: Deploying to target instance...\n"
                    "\n[1/1] Deploying: hello\n✅ Deploy successful\n"
                    "\n==================================================\n"
                    "🎉 Migration completed!\n"
                    "\n📋 Migration Details:\n"
                    "   Total: 1 function(s)\n   Successful: 1\n   Failed: 0\n"
                    "\n   Source: ref123 (Vantorel Cloud)\n"
                    "   Target: TARGET\n",
            .wantDeploys = {{"hello", metadata("index.ts", "hello"), {"index.ts", "lib/greet.ts"}}},
        },
    };
    // Both readers give the same files, names and entrypoints.
    for (const auto& c : cases) {
        run(c, true);
        run(c, false);
    }
    // A source that is busy for a while changes nothing but standard error.
    Case throttled = cases[0];
    throttled.name = "sync of all, two bodies answered 503 before they come";
    throttled.bodies[0].busyFirst = 1;
    throttled.bodies[2].busyFirst = 2;
    run(throttled, false);
}

TEST(Transfer, RecordsFailuresAndGoesOn) {
    const Case cases[] = {
        {
            .name = "a download failure in the middle",
            .command = Command::Migrate,
            .listBody = R"([{"slug":"hello"},{"slug":"gone"},{"slug":"nested"}])",
            .bodies = {{"hello"}, {"gone", 404, "no such function"}, {"nested"}},
            .want = "🚀 Starting Edge Functions migration\n"
                    "   Source project: ref123 (Vantorel Cloud)\n"
                    "   Target: TARGET\n\n"
                    "📋 Step 1/3: Getting all functions list...\n"
                    "✅ Found 3 function(s):\n   - hello\n   - gone\n   - nested\n"
                    "\n📥 Step 2/3: Downloading functions...\n"
                    "\n[1/3] Downloading: hello\n✅ Download successful (2 file(s))\n"
                    "\n[2/3] Downloading: gone\n"
                    "⚠️  Download failed (status code: 404): no such function\n"
                    "\n[3/3] Downloading: nested\n✅ Download successful (2 file(s))\n"
                    "\n✅ Successfully downloaded 2/3 function(s)\n"
                    "\n📤 Step 3/3: Deploying to target instance...\n"
                    "\n[1/2] Deploying: hello\n✅ Deploy successful\n"
                    "\n[2/2] Deploying: nested\n✅ Deploy successful\n"
                    "\n==================================================\n"
                    "⚠️  Migration partially completed\n"
                    "\n📋 Migration Details:\n"
                    "   Total: 3 function(s)\n   Successful: 2\n   Failed: 1\n"
                    "\n❌ Failed to download:\n   - gone\n"
                    "\n   Source: ref123 (Vantorel Cloud)\n"
                    "   Target: TARGET\n",
            .wantStatus = 1,
            .wantDeploys = {{"hello", metadata("index.ts", "hello"), {"index.ts", "lib/greet.ts"}},
                            {"nested",
                             metadata("index.ts", "nested"),
                             {"src/index.ts", "index.ts"}}},
        },
        {
            .name = "no index.ts, a conflict at the target, an empty bundle",
            .command = Command::Sync,
            .listBody = R"([{"slug":"noindex"},{"slug":"hello"},{"slug":"empty"}])",
            .bodies = {{"noindex"}, {"hello"}, {"empty"}},
            .targetStatus = {{"hello", 409}},
            .want = "🔄 Starting Edge Functions sync\n"
                    "   Source: SOURCE\n"
                    "   Target: TARGET\n\n"
                    "📋 Step 1/3: Getting all functions list from source...\n"
                    "✅ Found 3 function(s):\n   - noindex\n   - hello\n   - empty\n"
                    "\n📥 Step 2/3: Downloading functions from source...\n"
                    "\n[1/3] Downloading: noindex\n✅ Download successful (2 file(s))\n"
                    "\n[2/3] Downloading: hello\n✅ Download successful (2 file(s))\n"
                    "\n[3/3] Downloading: empty\n⚠️  No files found\n"
                    "\n✅ Successfully downloaded 2/3 function(s)\n"
                    "\n📤 Step 3/3: Deploying to target instance...\n"
                    "\n[1/2] Deploying: noindex\n⚠️  index.ts file not found\n"
                    "\n[2/2] Deploying: hello\n⚠️  Deploy failed (status code: 409)\n"
                    "{\"error\":\"conflict\"}\n"
                    "\n==================================================\n"
                    "⚠️  Sync partially completed\n"
                    "\n📋 Sync Details:\n"
                    "   Total: 3 function(s)\n   Successful: 0\n   Failed: 3\n"
                    "\n❌ Failed to download:\n   - empty\n"
                    "\n❌ Failed to deploy:\n   - noindex\n   - hello\n"
                    "\n   Source: SOURCE\n"
                    "   Target: TARGET\n",
            .wantStatus = 1,
            .wantDeploys = {{"hello", metadata("index.ts", "hello"), {"index.ts", "lib/greet.ts"}}},
        },
        {
            .name = "a bundle with two modules for one path, one past the file limit",
            .command = Command::Sync,
            .listBody = R"([{"slug":"samepath"},{"slug":"hello"},{"slug":"copies"}])",
            .bodies = {{"samepath"}, {"hello"}, {"copies"}},
            .env = {{"EDGEWARDEN_MAX_UNPACKED_FILES", "5"}},
            .want = "🔄 Starting Edge Functions sync\n"
                    "   Source: SOURCE\n"
                    "   Target: TARGET\n\n"
                    "📋 Step 1/3: Getting all functions list from source...\n"
                    "✅ Found 3 function(s):\n   - samepath\n   - hello\n   - copies\n"
                    "\n📥 Step 2/3: Downloading functions from source...\n"
                    "\n[1/3] Downloading: samepath\n"
                    "⚠️  Download failed: failed to parse eszip: two files lead to the same "
                    "path: \"/x.ts\" and \"/x.ts\"\n"
                    "\n[2/3] Downloading: hello\n✅ Download successful (2 file(s))\n"
                    "\n[3/3] Downloading: copies\n"
                    "⚠️  Download failed: failed to parse eszip: the bundle unpacks to more "
                    "than 5 files (limit: EDGEWARDEN_MAX_UNPACKED_FILES)\n"
                    "\n✅ Successfully downloaded 1/3 function(s)\n"
                    "\n📤 Step 3/3: Deploying to target instance...\n"
                    "\n[1/1] Deploying: hello\n✅ Deploy successful\n"
                    "\n==================================================\n"
                    "⚠️  Sync partially completed\n"
                    "\n📋 Sync Details:\n"
                    "   Total: 3 function(s)\n   Successful: 1\n   Failed: 2\n"
                    "\n❌ Failed to download:\n   - samepath\n   - copies\n"
                    "\n   Source: SOURCE\n"
                    "   Target: TARGET\n",
            .wantStatus = 1,
            .wantDeploys = {{"hello", metadata("index.ts", "hello"), {"index.ts", "lib/greet.ts"}}},
        },
        {
            .name = "slugs that cannot name a folder (or none at all) fail alone, before any "
                    "request",
            .command = Command::Sync,
            .listBody = R"([{"slug":"../esc"},{"slug":"hello"},{"slug":"."},)"
                        R"({"slug":"a\\b"},{"name":"no slug"},{"slug":"a\u0000b"}])",
            .bodies = {{"hello"}},
            .want = "🔄 Starting Edge Functions sync\n"
                    "   Source: SOURCE\n"
                    "   Target: TARGET\n\n"
                    "📋 Step 1/3: Getting all functions list from source...\n"
                    "✅ Found 6 function(s):\n   - ../esc\n   - hello\n   - .\n   - a\\b\n"
                    "   - \n   - " +
                    std::string("a\0b", 3) +
                    "\n"
                    "\n📥 Step 2/3: Downloading functions from source...\n"
                    "\n[1/6] Downloading: ../esc\n"
                    "⚠️  Download refused: invalid slug \"../esc\": a folder name cannot hold "
                    "\"/\"\n"
                    "\n[2/6] Downloading: hello\n✅ Download successful (2 file(s))\n"
                    "\n[3/6] Downloading: .\n"
                    "⚠️  Download refused: invalid slug \".\": a folder name cannot be \".\"\n"
                    "\n[4/6] Downloading: a\\b\n"
                    "⚠️  Download refused: invalid slug \"a\\b\": a folder name cannot hold "
                    "\"\\\"\n"
                    "\n[5/6] Downloading: \n"
                    "⚠️  Download refused: invalid slug \"\": a folder name cannot be empty\n"
                    "\n[6/6] Downloading: " +
                    std::string("a\0b", 3) +
                    "\n"
                    "⚠️  Download refused: invalid slug \"a\\0b\": a folder name cannot hold a "
                    "NUL character\n"
                    "\n✅ Successfully downloaded 1/6 function(s)\n"
                    "\n📤 Step 3/3: Deploying to target instance...\n"
                    "\n[1/1] Deploying: hello\n✅ Deploy successful\n"
                    "\n==================================================\n"
                    "⚠️  Sync partially completed\n"
                    "\n📋 Sync Details:\n"
                    "   Total: 6 function(s)\n   Successful: 1\n   Failed: 5\n"
                    "\n❌ Failed to download:\n   - ../esc\n   - .\n   - a\\b\n   - \n   - " +
                    std::string("a\0b", 3) +
                    "\n"
                    "\n   Source: SOURCE\n"
                    "   Target: TARGET\n",
            .wantStatus = 1,
            .wantDeploys = {{"hello", metadata("index.ts", "hello"), {"index.ts", "lib/greet.ts"}}},
        },
        {
            .name = "every download failing ends before any deployment",
            .command = Command::Sync,
            .all = false,
            .slug = "gone",
            .bodies = {{"gone", 500, ""}},
            .want = "🔄 Starting Edge Functions sync\n"
                    "   Source: SOURCE\n"
                    "   Target: TARGET\n\n"
                    "📋 Step 1/3: Preparing to sync single function...\n"
                    "Function: gone\n"
                    "\n📥 Step 2/3: Downloading functions from source...\n"
                    "\n[1/1] Downloading: gone\n"
                    "⚠️  Download failed: download failed (status code: 500): \n"
                    "\n❌ All functions failed to download\n",
            .wantStatus = 1,
        },
    };
    // Both readers fail the same functions with the same words.
    for (const auto& c : cases) {
        run(c, true);
        run(c, false);
    }
}

// A source that stops sending one function's body halfway holds up neither the others nor
// the summary: the function fails once its attempts have each stood still too long.
TEST(Transfer, AStalledFunctionFailsAloneAndTheSummaryPrints) {
    Case c{
        .name = "sync of all, the second body stalls on every attempt",
        .command = Command::Sync,
        .listBody = R"([{"slug":"hello"},{"slug":"nested"},{"slug":"double"}])",
        .bodies = {{"hello"}, {.slug = "nested", .stalls = true}, {"double"}},
        .env = {{"EDGEWARDEN_IDLE_TIMEOUT", "1"}, {"EDGEWARDEN_RETRIES", "1"}},
        .want =
            "🔄 Starting Edge Functions sync\n"
            "   Source: SOURCE\n"
            "   Target: TARGET\n\n"
            "📋 Step 1/3: Getting all functions list from source...\n"
            "✅ Found 3 function(s):\n   - hello\n   - nested\n   - double\n"
            "\n📥 Step 2/3: Downloading functions from source...\n"
            "\n[1/3] Downloading: hello\n✅ Download successful (2 file(s))\n"
            "\n[2/3] Downloading: nested\n"
            "⚠️  Download failed: failed to read response data: idle timeout: nothing sent or "
            "received for 1 s\n"
            "\n[3/3] Downloading: double\n✅ Download successful (1 file(s))\n"
            "\n✅ Successfully downloaded 2/3 function(s)\n"
            "\n📤 Step 3/3: Deploying to target instance...\n"
            "\n[1/2] Deploying: hello\n✅ Deploy successful\n"
            "\n[2/2] Deploying: double\n✅ Deploy successful\n"
            "\n==================================================\n"
            "⚠️  Sync partially completed\n"
            "\n📋 Sync Details:\n"
            "   Total: 3 function(s)\n   Successful: 2\n   Failed: 1\n"
            "\n❌ Failed to download:\n   - nested\n"
            "\n   Source: SOURCE\n"
            "   Target: TARGET\n",
        .wantStatus = 1,
        .wantDeploys = {{"hello", metadata("index.ts", "hello"), {"index.ts", "lib/greet.ts"}},
                        {"double", metadata("index.ts", "double"), {"/index.ts"}}},
    };
    run(c, false);
}

TEST(Transfer, FailsWhenTheListCannotBeHad) {
    const std::string migrateHead =
        "🚀 Starting Edge Functions migration\n"
        "   Source project: ref123 (Vantorel Cloud)\n"
        "   Target: TARGET\n\n"
        "📋 Step 1/3: Getting all functions list...\n";
    const std::string syncHead =
        "🔄 Starting Edge Functions sync\n"
        "   Source: SOURCE\n"
        "   Target: TARGET\n\n"
        "📋 Step 1/3: Getting all functions list from source...\n";
    const Case cases[] = {
        {.name = "migrate 401 adds the token tips",
         .command = Command::Migrate,
         .listStatus = 401,
         .listBody = R"({"message":"Unauthorized"})",
         .want = migrateHead + "❌ Failed to get functions list (status code: 401)\n"
                               "{\"message\":\"Unauthorized\"}\n"
                               "\nTip: Please ensure you are using a valid Personal Access Token\n"
                               "Create at: Vantorel Dashboard > Account > Access Tokens\n",
         .wantStatus = 1},
        {.name = "migrate 403 has no tip",
         .command = Command::Migrate,
         .listStatus = 403,
         .listBody = "forbidden",
         .want = migrateHead + "❌ Failed to get functions list (status code: 403)\nforbidden\n",
         .wantStatus = 1},
        {.name = "sync 401 has no tip",
         .command = Command::Sync,
         .listStatus = 401,
         .listBody = "denied",
         .want = syncHead + "❌ Failed to get functions list (status code: 401)\ndenied\n",
         .wantStatus = 1},
        {.name = "not JSON",
         .command = Command::Sync,
         .listBody = "<html>oops</html>",
         .want = syncHead + "❌ Failed to parse functions list: <*>\nResponse: <html>oops</html>\n",
         .wantStatus = 1},
        {.name = "sync decodes every field, so a wrong kind fails the list",
         .command = Command::Sync,
         .listBody = R"([{"slug":"hello","version":"3"}])",
         .want = syncHead + "❌ Failed to parse functions list: <*>\n"
                            "Response: [{\"slug\":\"hello\",\"version\":\"3\"}]\n",
         .wantStatus = 1},
        {.name = "empty array",
         .command = Command::Migrate,
         .listBody = "[]",
         .want = migrateHead + "❌ No functions found\n",
         .wantStatus = 1},
        {.name = "null",
         .command = Command::Sync,
         .listBody = "null",
         .want = syncHead + "❌ No functions found\n",
         .wantStatus = 1},
    };
    for (const auto& c : cases) run(c);
}

// Between the steps the downloads wait on disk, in a folder only we may enter, each until its
// own deployment starts.
TEST(Transfer, HoldsDownloadsInAPrivateFolderUntilTheirDeployment) {
    RecordingServer source, target;
    source.answer("GET", std::string(kEdgeFunctions), 200,
                  R"([{"slug":"hello"},{"slug":"nested"}])");
    for (std::string slug : {"hello", "nested"}) {
        source.answer("GET", std::string(kEdgeFunctions) + "/" + slug + "/body", 200,
                      bundles().at(slug), "application/octet-stream");
    }
    TempDir tmp;
    std::vector<std::string> seen;  // at each deployment: the folders and how many files each holds
    target.otherwise([&](const ReceivedRequest&, httplib::Response& res) {
        std::string listing;
        for (const auto& dir : std::filesystem::directory_iterator(tmp.path())) {
            const auto perms = std::filesystem::status(dir.path()).permissions();
            const auto inside = std::distance(std::filesystem::directory_iterator(dir.path()),
                                              std::filesystem::directory_iterator());
            listing += dir.path().filename().string().substr(0, 20) + " " +
                       std::to_string(static_cast<unsigned>(perms)) + " " + std::to_string(inside) +
                       ";";
        }
        seen.push_back(listing);
        res.status = 201;
    });
    Env env = runtimeEnv(false);
    env.set("TMPDIR", tmp.path().string());
    env.set("EDGEWARDEN_JOBS", "1");
    CapturedIo cap(env);
    EXPECT_EQ(cmd::runSync({.all = true,
                            .sourceKey = "s",
                            .sourceUrl = source.url(),
                            .targetKey = "t",
                            .targetUrl = target.url()},
                           {}, cap.io),
              0)
        << cap.outText();
    EXPECT_EQ(seen, (std::vector<std::string>{"edgewarden-transfer- 448 1;",
                                              "edgewarden-transfer- 448 0;"}));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(Transfer, ListRequestThatGetsNoAnswer) {
    CapturedIo cap(runtimeEnv());
    RecordingServer target;
    std::string source = refusingUrl();
    cmd::SyncOptions opt{.all = true,
                         .sourceKey = "k",
                         .sourceUrl = source,
                         .targetKey = "t",
                         .targetUrl = target.url()};
    EXPECT_EQ(cmd::runSync(opt, {}, cap.io), 1);
    expectOutput(cap.outText(), "🔄 Starting Edge Functions sync\n   Source: " + source +
                                    "\n   Target: " + target.url() +
                                    "\n\n📋 Step 1/3: Getting all functions list from source...\n"
                                    "❌ Failed to get functions list: list request failed: Get \"" +
                                    source + std::string(kEdgeFunctions) + "\": <*>\n");
    EXPECT_TRUE(target.requests().empty());
}

TEST(Transfer, PasswordsInUrlsAreNeverShown) {
    struct Case {
        std::string_view name;
        Command command;
        std::string head, tail;  // before and after the target's line, SOURCE for the source
    };
    const Case cases[] = {
        {"sync: source and target", Command::Sync,
         "🔄 Starting Edge Functions sync\n   Source: SOURCE\n", "\n   Source: SOURCE\n"},
        {"migrate: the target", Command::Migrate,
         "🚀 Starting Edge Functions migration\n   Source project: ref123 (Vantorel Cloud)\n",
         "\n   Source: ref123 (Vantorel Cloud)\n"},
    };
    // The user name stays; only what follows its colon is hidden.
    auto withPassword = [](const std::string& url, const std::string& password) {
        return "http://operator:" + password + "@" + url.substr(7);
    };
    auto shown = [](const std::string& url) { return "http://operator:***@" + url.substr(7); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool migrate = c.command == Command::Migrate;
        RecordingServer source, target;
        const std::string listPath =
            migrate ? "/v1/projects/ref123/functions" : std::string(kEdgeFunctions);
        source.answer("GET", listPath + "/hello/body", 200, bundles().at("hello"),
                      "application/octet-stream");
        target.otherwise([](const ReceivedRequest&, httplib::Response& res) { res.status = 201; });

        CapturedIo cap(runtimeEnv(false));
        const std::string targetUrl = withPassword(target.url(), "tw%40rd:x");
        int status = 0;
        if (migrate) {
            status = cmd::runMigrate({.slug = "hello",
                                      .sourceRef = "ref123",
                                      .sourceToken = "pat",
                                      .targetKey = "t",
                                      .targetUrl = targetUrl,
                                      .managementApiBase = source.url()},
                                     {}, cap.io);
        } else {
            status = cmd::runSync({.slug = "hello",
                                   .sourceKey = "s",
                                   .sourceUrl = withPassword(source.url(), "PW1"),
                                   .targetKey = "t",
                                   .targetUrl = targetUrl},
                                  {}, cap.io);
        }
        EXPECT_EQ(status, 0);
        auto filled = [&](const std::string& text) {
            return replaceAll(text, "SOURCE", shown(source.url())) +
                   "   Target: " + shown(target.url()) + "\n";
        };
        const std::string out = cap.outText();
        EXPECT_TRUE(out.starts_with(filled(c.head) + "\n")) << out;
        EXPECT_TRUE(out.ends_with(filled(c.tail))) << out;
        for (std::string_view password : {"PW1", "tw%40rd", ":x@"}) {
            EXPECT_EQ(out.find(password), std::string::npos) << password;
        }
        EXPECT_EQ(target.requests().size(), 1u);
    }
}

TEST(Transfer, BadSettingsAreRefusedBeforeAnyRequest) {
    struct Setting {
        std::string name, value, want;
    };
    const Setting settings[] = {
        {"EDGEWARDEN_JOBS", "0",
         "❌ EDGEWARDEN_JOBS must be a whole number from 1 to 32, not \"0\"\n"},
        {"EDGEWARDEN_JOBS", "33",
         "❌ EDGEWARDEN_JOBS must be a whole number from 1 to 32, not \"33\"\n"},
        {"EDGEWARDEN_JOBS", "4x",
         "❌ EDGEWARDEN_JOBS must be a whole number from 1 to 32, not \"4x\"\n"},
        {"EDGEWARDEN_JOBS", "-2",
         "❌ EDGEWARDEN_JOBS must be a whole number from 1 to 32, not \"-2\"\n"},
        {"EDGEWARDEN_RETRIES", "11",
         "❌ EDGEWARDEN_RETRIES must be a whole number from 0 to 10, not \"11\"\n"},
        {"EDGEWARDEN_RETRIES", " 3",
         "❌ EDGEWARDEN_RETRIES must be a whole number from 0 to 10, not \" 3\"\n"},
        {"EDGEWARDEN_MAX_BODY_MIB", "16385",
         "❌ EDGEWARDEN_MAX_BODY_MIB must be a whole number of MiB from 1 to 16384, not "
         "\"16385\"\n"},
        {"EDGEWARDEN_IDLE_TIMEOUT", "0",
         "❌ EDGEWARDEN_IDLE_TIMEOUT must be a whole number of seconds from 1 to 3600, not "
         "\"0\"\n"},
        {"EDGEWARDEN_IDLE_TIMEOUT", "3601",
         "❌ EDGEWARDEN_IDLE_TIMEOUT must be a whole number of seconds from 1 to 3600, not "
         "\"3601\"\n"},
        {"EDGEWARDEN_IDLE_TIMEOUT", "1.5",
         "❌ EDGEWARDEN_IDLE_TIMEOUT must be a whole number of seconds from 1 to 3600, not "
         "\"1.5\"\n"},
    };
    for (const auto& setting : settings) {
        for (bool migrate : {true, false}) {
            SCOPED_TRACE(setting.name + "=" + setting.value);
            SCOPED_TRACE(migrate ? "migrate" : "sync");
            RecordingServer source, target;
            Env env = runtimeEnv();
            env.set(setting.name, setting.value);
            CapturedIo cap(env);
            int status =
                migrate ? cmd::runMigrate({.all = true,
                                           .targetUrl = target.url(),
                                           .managementApiBase = source.url()},
                                          {}, cap.io)
                        : cmd::runSync(
                              {.all = true, .sourceUrl = source.url(), .targetUrl = target.url()},
                              {}, cap.io);
            EXPECT_EQ(status, 1);
            EXPECT_EQ(cap.outText(), setting.want);
            EXPECT_TRUE(source.requests().empty());
            EXPECT_TRUE(target.requests().empty());
        }
    }
}

TEST(Transfer, UnknownBundleReaderIsRefusedBeforeAnyRequest) {
    for (bool migrate : {true, false}) {
        SCOPED_TRACE(migrate ? "migrate" : "sync");
        RecordingServer source, target;
        Env env = runtimeEnv();
        env.set("EDGEWARDEN_ESZIP_READER", "fast");
        CapturedIo cap(env);
        int status =
            migrate
                ? cmd::runMigrate(
                      {.all = true, .targetUrl = target.url(), .managementApiBase = source.url()},
                      {}, cap.io)
                : cmd::runSync({.all = true, .sourceUrl = source.url(), .targetUrl = target.url()},
                               {}, cap.io);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(cap.outText(),
                  "❌ EDGEWARDEN_ESZIP_READER must be deno, native or auto, not \"fast\"\n");
        EXPECT_TRUE(source.requests().empty());
        EXPECT_TRUE(target.requests().empty());
    }
}

TEST(Transfer, MigrateBodyThatIsNoBundleGivesTheRuntimeTip) {
    RecordingServer source, target;
    source.answer("GET", "/v1/projects/ref123/functions/broken/body", 200, "not a bundle",
                  "application/octet-stream");
    CapturedIo cap(runtimeEnv());
    cmd::MigrateOptions opt{.slug = "broken",
                            .sourceRef = "ref123",
                            .sourceToken = "pat",
                            .targetKey = "t",
                            .targetUrl = target.url(),
                            .managementApiBase = source.url()};
    EXPECT_EQ(cmd::runMigrate(opt, {}, cap.io), 1);
    std::string out = cap.outText();
    EXPECT_NE(out.find("\n[1/1] Downloading: broken\n⚠️  Failed to parse ESZIP: "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nTip: Please ensure Deno is installed locally (https://deno.com)\n"
                       "\n❌ All functions failed to download\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(target.requests().empty());
}

// A partial run still gives its whole document: each function's fate, the step that failed and
// why, and the counts; the exit status says it was partial.
TEST(Transfer, APartialRunAsJsonNamesEachFailure) {
    RecordingServer source, target;
    source.answer("GET", std::string(kEdgeFunctions), 200,
                  R"([{"slug":"hello"},{"slug":"lost"},{"slug":"nested"}])");
    source.answer("GET", std::string(kEdgeFunctions) + "/hello/body", 200, bundles().at("hello"),
                  "application/octet-stream");
    source.answer("GET", std::string(kEdgeFunctions) + "/lost/body", 404, "gone");
    source.answer("GET", std::string(kEdgeFunctions) + "/nested/body", 200, bundles().at("nested"),
                  "application/octet-stream");
    target.on("POST", std::string(kEdgeFunctions) + "/deploy",
              [](const ReceivedRequest& r, httplib::Response& res) {
                  const bool refused = r.target.find("slug=nested") != std::string::npos;
                  answerWith(refused ? 400 : 201, refused ? "refused" : "{}")(r, res);
              });
    Env env = runtimeEnv(false);
    TempDir tmp;
    env.set("TMPDIR", tmp.path().string());
    env.set("EDGEWARDEN_OUTPUT", "json");
    CapturedIo cap(env);
    const int status = cmd::execute(
        std::vector<std::string>{"sync", "--all", "--source-key", "k", "--source-url", source.url(),
                                 "--target-key", "t", "--target-url", target.url()},
        cap.io);
    EXPECT_EQ(status, 1);
    const std::string out = cap.outText();
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    auto doc = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << out;
    EXPECT_EQ(doc["completed"], 1);
    EXPECT_EQ(doc["failed"], 2);
    const auto& f = doc["functions"];
    ASSERT_EQ(f.size(), 3u) << out;
    EXPECT_EQ(f[0], nlohmann::json::parse(
                        R"({"slug":"hello","status":"copied","step":null,"error":null})"));
    EXPECT_EQ(f[1]["status"], "failed");
    EXPECT_EQ(f[1]["step"], "download");
    EXPECT_NE(f[1]["error"].get<std::string>().find("404"), std::string::npos) << f[1];
    EXPECT_EQ(f[2]["status"], "failed");
    EXPECT_EQ(f[2]["step"], "deploy");
    EXPECT_NE(f[2]["error"].get<std::string>().find("400"), std::string::npos) << f[2];
}

// A target that already holds some of the functions: hello as the source has it, nested under
// another display name and entrypoint, copies with other files, double not at all. With skip only
// what differs is deployed; a dry run deploys nothing and calls each function what it is.
TEST(Transfer, ComparesWithTheTargetsCopy) {
    const std::string list =
        R"([{"slug":"hello"},{"slug":"nested"},{"slug":"copies"},{"slug":"double"}])";
    const std::string targetList =
        R"([{"slug":"hello","name":"hello","verify_jwt":true,"entrypoint_path":"file:///index.ts"},)"
        R"({"slug":"nested","name":"renamed","verify_jwt":true,"entrypoint_path":"file:///src/index.ts"},)"
        R"({"slug":"copies"}])";
    struct Case {
        std::string_view name;
        std::map<std::string, std::string> env = {};
        int helloStatus = 200;  // the target's answer for its copy of hello
        int listStatus = 200;   // the target's answer for its list
        int wantStatus = 0;
        std::vector<std::string> wantDeployed = {};
        std::vector<std::string> wantLines = {};  // each somewhere in standard output
        std::string wantErr = {};                 // in standard error ("": nothing there)
        std::function<void(const nlohmann::json&)> checkJson = {};
    };
    const std::vector<std::string> copiesAdded = {"copy_0.ts", "copy_1.ts", "copy_2.ts",
                                                  "copy_3.ts", "copy_4.ts", "copy_5.ts",
                                                  "copy_6.ts", "copy_7.ts", "copy_8.ts"};
    const Case cases[] = {
        {.name = "skip",
         .env = {{"EDGEWARDEN_SYNC_UNCHANGED", "skip"}},
         .wantDeployed = {"nested", "copies", "double"},
         .wantLines = {"\n[1/4] Unchanged, not deployed: hello\n\n[2/4] Deploying: nested\n",
                       "   Total: 4 function(s)\n   Successful: 4\n   Failed: 0\n"
                       "   Unchanged, not deployed: 1\n",
                       "🎉 Sync completed!\n"}},
        {.name = "skip, as JSON",
         .env = {{"EDGEWARDEN_SYNC_UNCHANGED", "skip"}, {"EDGEWARDEN_OUTPUT", "json"}},
         .wantDeployed = {"nested", "copies", "double"},
         .checkJson =
             [](const nlohmann::json& d) {
                 EXPECT_EQ(d["completed"], 4);
                 EXPECT_EQ(d["failed"], 0);
                 std::vector<std::string> statuses;
                 for (const auto& f : d["functions"]) statuses.push_back(f["status"]);
                 EXPECT_EQ(statuses,
                           (std::vector<std::string>{"unchanged", "copied", "copied", "copied"}));
                 EXPECT_EQ(
                     d["functions"][0],
                     nlohmann::json::parse(
                         R"({"slug":"hello","status":"unchanged","step":null,"error":null})"));
             }},
        {.name = "an unreadable copy is deployed",
         .env = {{"EDGEWARDEN_SYNC_UNCHANGED", "skip"}},
         .helloStatus = 500,
         .wantDeployed = {"hello", "nested", "copies", "double"},
         .wantLines = {"\n[1/4] Deploying: hello\n✅ Deploy successful\n"},
         .wantErr = "hello: failed to read the target's copy: download failed (status code: "
                    "500): broken; deploying it\n"},
        {.name = "an unreadable list deploys everything",
         .env = {{"EDGEWARDEN_SYNC_UNCHANGED", "skip"}},
         .listStatus = 500,
         .wantDeployed = {"hello", "nested", "copies", "double"},
         .wantErr = "double: failed to list the target's functions (status code: 500); "
                    "deploying it\n"},
        {.name = "dry run",
         .env = {{"EDGEWARDEN_DRY_RUN", "1"}},
         .wantLines =
             {"\n📝 Step 3/3: Planning the deployments to target instance (dry run, nothing is "
              "deployed)...\n"
              "\n[1/4] Unchanged: hello\n   Would send: POST TARGET" +
                  std::string(kEdgeFunctions) +
                  "/deploy?slug=hello\n"
                  "   Slug: hello, name: hello, entrypoint: index.ts, 2 file(s), 86 bytes\n"
                  "\n[2/4] Changed: nested\n   Metadata that differs: entrypoint name\n",
              "\n[3/4] Changed: copies\n   Files added: copy_0.ts copy_1.ts copy_2.ts copy_3.ts "
              "copy_4.ts copy_5.ts copy_6.ts copy_7.ts copy_8.ts\n"
              "   Files removed: lib/greet.ts\n   Files that differ: index.ts\n",
              "\n[4/4] New: double\n",
              "📝 Dry run: nothing was deployed\n\n📋 Plan:\n   Total: 4 function(s)\n"
              "   New: 1\n   Changed: 2\n   Unchanged: 1\n   Failed: 0\n"}},
        {.name = "dry run of skip, as JSON",
         .env = {{"EDGEWARDEN_DRY_RUN", "1"},
                 {"EDGEWARDEN_SYNC_UNCHANGED", "skip"},
                 {"EDGEWARDEN_OUTPUT", "json"}},
         .checkJson =
             [&](const nlohmann::json& d) {
                 EXPECT_EQ(d["dry_run"], true);
                 EXPECT_EQ(d["new"], 1);
                 EXPECT_EQ(d["changed"], 2);
                 EXPECT_EQ(d["unchanged"], 1);
                 EXPECT_EQ(d["failed"], 0);
                 const auto& f = d["functions"];
                 EXPECT_EQ(f[0]["plan"], "unchanged");
                 EXPECT_EQ(f[0]["deploy"], nullptr);  // skip leaves it alone
                 EXPECT_EQ(f[1]["changes"]["metadata"], nlohmann::json({"entrypoint", "name"}));
                 EXPECT_EQ(f[2]["changes"]["added"], nlohmann::json(copiesAdded));
                 EXPECT_EQ(f[2]["changes"]["removed"], nlohmann::json({"lib/greet.ts"}));
                 EXPECT_EQ(f[2]["changes"]["differ"], nlohmann::json({"index.ts"}));
                 EXPECT_EQ(f[3]["plan"], "new");
                 EXPECT_EQ(f[3]["deploy"]["method"], "POST");
                 EXPECT_EQ(f[3]["deploy"]["entrypoint"], "index.ts");
                 EXPECT_EQ(f[3]["deploy"]["files"], 1);
                 EXPECT_EQ(f[3]["deploy"]["bytes"], 2);
             }},
        {.name = "dry run with an unreadable copy",
         .env = {{"EDGEWARDEN_DRY_RUN", "1"}, {"EDGEWARDEN_OUTPUT", "json"}},
         .helloStatus = 500,
         .wantStatus = 1,
         .checkJson =
             [](const nlohmann::json& d) {
                 EXPECT_EQ(d["failed"], 1);
                 EXPECT_EQ(d["functions"][0]["plan"], nullptr);
                 EXPECT_EQ(d["functions"][0]["step"], "target");
                 EXPECT_EQ(d["functions"][0]["error"],
                           "failed to read the target's copy: download failed (status code: "
                           "500): broken");
             }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer source, target;
        source.answer("GET", std::string(kEdgeFunctions), 200, list);
        for (const std::string slug : {"hello", "nested", "copies", "double"}) {
            source.answer("GET", std::string(kEdgeFunctions) + "/" + slug + "/body", 200,
                          bundles().at(slug), "application/octet-stream");
        }
        target.answer("GET", std::string(kEdgeFunctions), c.listStatus, targetList);
        target.answer("GET", std::string(kEdgeFunctions) + "/hello/body", c.helloStatus,
                      c.helloStatus == 200 ? bundles().at("hello") : "broken",
                      "application/octet-stream");
        target.answer("GET", std::string(kEdgeFunctions) + "/nested/body", 200,
                      bundles().at("nested"), "application/octet-stream");
        target.answer("GET", std::string(kEdgeFunctions) + "/copies/body", 200,
                      bundles().at("hello"), "application/octet-stream");
        target.answer("POST", std::string(kEdgeFunctions) + "/deploy", 201, "{}");

        Env env = runtimeEnv(false);
        TempDir tmp;
        env.set("TMPDIR", tmp.path().string());
        for (const auto& [name, value] : c.env) env.set(name, value);
        CapturedIo cap(env);
        const int status =
            cmd::execute(std::vector<std::string>{"sync", "--all", "--source-key", "source-key",
                                                  "--source-url", source.url(), "--target-key",
                                                  "target-key", "--target-url", target.url()},
                         cap.io);
        EXPECT_EQ(status, c.wantStatus) << cap.outText();
        const std::string out = cap.outText();
        for (const auto& line : c.wantLines) {
            const std::string want = replaceAll(line, "TARGET", target.url());
            EXPECT_NE(out.find(want), std::string::npos) << "want:\n" << want << "\nin:\n" << out;
        }
        if (c.checkJson) {
            EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
            auto doc = nlohmann::json::parse(out, nullptr, false);
            ASSERT_FALSE(doc.is_discarded()) << out;
            EXPECT_EQ(doc["source"], source.url());
            EXPECT_EQ(doc["target"], target.url());
            c.checkJson(doc);
        }
        // The warning comes after the time stamp every warning has.
        const std::string err = cap.errText();
        if (c.wantErr.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(err.ends_with(c.wantErr)) << err;
        }
        std::vector<std::string> deployed;
        for (const auto& r : target.requests()) {
            if (r.method == "GET") continue;
            EXPECT_EQ(r.method, "POST");
            deployed.push_back(r.target.substr(r.target.find("slug=") + 5));
        }
        std::sort(deployed.begin(), deployed.end());
        std::vector<std::string> want = c.wantDeployed;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(deployed, want);
    }
}

// migrate's dry run reads the hosted project and the target, and writes nothing: every function
// is new to an empty target.
TEST(Transfer, MigrateDryRunWritesNothing) {
    RecordingServer source, target;
    source.answer("GET", "/v1/projects/ref123/functions", 200,
                  R"([{"slug":"hello"},{"slug":"nested"}])");
    for (const std::string slug : {"hello", "nested"}) {
        source.answer("GET", "/v1/projects/ref123/functions/" + slug + "/body", 200,
                      bundles().at(slug), "application/octet-stream");
    }
    target.answer("GET", std::string(kEdgeFunctions), 200, "[]");
    Env env = runtimeEnv(false);
    env.set("EDGEWARDEN_DRY_RUN", "1");
    env.set("EDGEWARDEN_OUTPUT", "json");
    CapturedIo cap(env);
    cmd::MigrateOptions opt{.all = true,
                            .sourceRef = "ref123",
                            .sourceToken = "pat-secret",
                            .targetKey = "target-key",
                            .targetUrl = target.url(),
                            .managementApiBase = source.url()};
    cmd::Report report(*cmd::readSettings(env));
    cmd::GlobalOptions global;
    global.report = &report;
    EXPECT_EQ(cmd::runMigrate(opt, global, cap.io), 0) << cap.outText();
    for (const auto& r : target.requests()) EXPECT_EQ(r.method, "GET") << r.target;
    auto doc = nlohmann::json::parse(report.finish(0, ""));
    EXPECT_EQ(doc["new"], 2);
    EXPECT_EQ(doc["functions"][1]["deploy"]["url"],
              target.url() + std::string(kEdgeFunctions) + "/deploy?slug=nested");
}

}  // namespace
}  // namespace ew::test
