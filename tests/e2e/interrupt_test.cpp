// The built binary stopped by a signal while the runtime reads a bundle: the runtime (a slow
// stand-in on PATH) is ended, the temporary folder and script are gone, nothing was written,
// and the tool ends by that signal, as a shell expects (status 128 + the signal's number).
// Likewise `sync` stopped between its steps leaves none of its downloads behind.

#include <gtest/gtest.h>

#include "e2e/e2e.hpp"
#include "support/server.hpp"
#include "support/temp_dir.hpp"

#ifndef _WIN32

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ew::e2e {
namespace {

constexpr std::string_view kBodyPath = "/api/edge-api/v1/projects/default/functions/slow/body";

// Whether process `pid` has ended: gone, or a zombie nobody has reaped yet.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    auto close = line.rfind(')');
    return close != std::string::npos && line.compare(close + 2, 1, "Z") == 0;
}

template <class Predicate>
bool waitFor(Predicate done, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(Interrupt, EndsTheRuntimeAndRemovesTheTemporaryFiles) {
    ew::test::RecordingServer server;
    server.answer("GET", std::string(kBodyPath), 200, "bundle bytes", "application/octet-stream");
    struct Case {
        std::string name;
        int signal;
    };
    const Case cases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ew::test::TempDir fake, tmp, work;
        // A runtime that answers the cache question at once, then records its process id and
        // sleeps in place of reading the bundle.
        auto deno = fake.write("bin/deno",
                               "#!/bin/sh\n"
                               "if [ \"$1\" = info ]; then echo '{\"npmCache\":\"/nowhere\"}'; "
                               "exit 0; fi\n"
                               "echo $$ > '" +
                                   (fake / "pid.tmp").string() + "'\n" + "mv '" +
                                   (fake / "pid.tmp").string() + "' '" + (fake / "pid").string() +
                                   "'\nexec sleep 60\n");
        fs::permissions(deno, fs::perms::owner_all);
        Env env{{"PATH", (fake / "bin").string() + ":/usr/bin:/bin"},
                {"TMPDIR", tmp.path().string()},
                {"EDGEWARDEN_ESZIP_READER", "deno"},
                {"VANTOREL_API_KEY", "key"},
                {"VANTOREL_API_URL", server.url()}};
        detail::Pipe out;
        int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        pid_t tool = detail::spawn({ew::test::programPath(), "download", "-s", "slow", "-o", "out"},
                                   &env, work.path(), devnull, out.fd[1], devnull);
        ::close(devnull);
        out.close(1);

        ASSERT_TRUE(waitFor([&] { return fs::exists(fake / "pid"); }, std::chrono::seconds(30)))
            << "the runtime never started";
        const pid_t runtime = std::stoi(fake.read("pid"));
        EXPECT_FALSE(fs::is_empty(tmp.path())) << "the script should exist while it runs";

        ::kill(tool, c.signal);
        EXPECT_EQ(detail::waitStatus(tool), 128 + c.signal);
        EXPECT_TRUE(waitFor([&] { return ended(runtime); }, std::chrono::seconds(5)))
            << "the runtime outlived the tool";
        if (!ended(runtime)) ::kill(runtime, SIGKILL);
        EXPECT_TRUE(fs::is_empty(tmp.path()))
            << "left in TMPDIR: " << snapshot(tmp.path()).begin()->first;
        EXPECT_TRUE(fs::is_empty(work.path())) << "nothing may be written";
    }
}

// What was printed before the command blocked on the network is in the file when the command is
// stopped there: the banner and the heading of the step that was waiting.
TEST(Interrupt, KeepsWhatWasPrintedToAFile) {
    // Declared before the server, whose handler may still use them while it stops.
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    ew::test::RecordingServer server;
    server.on("GET", "/api/edge-api/v1/projects/default/functions",
              [&](const ew::test::ReceivedRequest&, httplib::Response& res) {
                  std::unique_lock lock(mu);
                  cv.wait_for(lock, std::chrono::minutes(1), [&] { return released; });
                  res.set_content("[]", "application/json");
              });
    ew::test::TempDir work;
    const fs::path outFile = work / "sync.log";
    int outFd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    Env env{{"PATH", "/usr/bin:/bin"}};
    pid_t tool = detail::spawn({EW_BINARY, "sync", "--all", "--source-key", "k", "--source-url",
                                server.url(), "--target-key", "k", "--target-url", server.url()},
                               &env, work.path(), devnull, outFd, devnull);
    ::close(devnull);
    ::close(outFd);
    const bool asked =
        waitFor([&] { return !server.requests().empty(); }, std::chrono::seconds(30));
    ::kill(tool, SIGINT);
    EXPECT_EQ(detail::waitStatus(tool), 128 + SIGINT);
    {
        std::lock_guard lock(mu);
        released = true;
    }
    cv.notify_all();
    ASSERT_TRUE(asked) << "the list was never asked for";
    EXPECT_EQ(work.read("sync.log"),
              "🔄 Starting Edge Functions sync\n   Source: " + server.url() + "\n   Target: " +
                  server.url() + "\n\n📋 Step 1/3: Getting all functions list from source...\n");
}

// Interrupted while deploying, `sync` leaves none of the functions it downloaded behind: they
// wait on disk between the steps, in a folder that goes with the process.
TEST(Interrupt, RemovesTheDownloadsHeldForDeployment) {
    Peer source("e2e-key-held-3f1a");
    for (std::string slug : {"first", "second"}) {
        source.seed(slug, {{"index.ts", "console.log(\"" + slug + "\");\n"}});
    }
    // Declared before the server, whose handler may still use them while it stops.
    std::atomic<bool> reached{false}, released{false};
    ew::test::RecordingServer target;
    target.otherwise([&](const ew::test::ReceivedRequest&, httplib::Response& res) {
        reached = true;
        for (int i = 0; i < 3000 && !released; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        res.status = 201;
    });
    ew::test::TempDir tmp, work;
    Env env{{"PATH", "/usr/bin:/bin"},
            {"TMPDIR", tmp.path().string()},
            {"EDGEWARDEN_ESZIP_READER", "native"},
            {"EDGEWARDEN_JOBS", "1"}};
    int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t tool =
        detail::spawn({EW_BINARY, "sync", "--all", "--source-key", source.key(), "--source-url",
                       source.url(), "--target-key", "t", "--target-url", target.url()},
                      &env, work.path(), devnull, devnull, devnull);
    ::close(devnull);

    EXPECT_TRUE(waitFor([&] { return reached.load(); }, std::chrono::seconds(30)))
        << "the first deployment never arrived";
    // The second function waits on disk while the first is deployed.
    const auto held = snapshot(tmp.path());
    EXPECT_EQ(std::count_if(held.begin(), held.end(),
                            [](const auto& e) { return !e.first.ends_with("/"); }),
              1);
    ::kill(tool, SIGINT);
    EXPECT_EQ(detail::waitStatus(tool), 128 + SIGINT);
    released = true;
    EXPECT_TRUE(fs::is_empty(tmp.path()))
        << "left in TMPDIR: " << snapshot(tmp.path()).begin()->first;
    EXPECT_TRUE(fs::is_empty(work.path())) << "nothing may be written";
}

}  // namespace
}  // namespace ew::e2e

#endif  // _WIN32
