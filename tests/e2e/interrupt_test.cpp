// The built binary stopped by a signal while the runtime reads a bundle: the runtime (a slow
// stand-in on PATH) is ended, the temporary folder and script are gone, nothing was written,
// and the tool ends by that signal, as a shell expects (status 128 + the signal's number).

#include <gtest/gtest.h>

#include "e2e/e2e.hpp"
#include "support/server.hpp"
#include "support/temp_dir.hpp"

#ifndef _WIN32

#include <chrono>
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

}  // namespace
}  // namespace ew::e2e

#endif  // _WIN32
