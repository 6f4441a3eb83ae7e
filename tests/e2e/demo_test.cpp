// The README's first command: scripts/demo.sh runs the whole round trip with the built binary
// against two local instances, and leaves no instance running and no working files behind.

#include <gtest/gtest.h>

#include <regex>

#include "e2e/e2e.hpp"
#include "support/temp_dir.hpp"

#ifndef _WIN32

namespace ew::e2e {
namespace {

TEST(Demo, RunsTheRoundTripAndCleansUp) {
    ew::test::TempDir tmp;
    Env env{{"TMPDIR", tmp.path().string()},
            // A configured instance of the caller's must not be touched by the demo.
            {"VANTOREL_API_KEY", "caller-key"},
            {"VANTOREL_API_URL", "http://127.0.0.1:9"}};
    for (const char* name : {"PATH", "HOME", "DENO_DIR", "XDG_CACHE_HOME", "LANG"}) {
        if (const char* v = std::getenv(name)) env.emplace(name, v);
    }
    Output r =
        run({"bash", std::string(EW_SOURCE_DIR) + "/scripts/demo.sh", ew::test::programPath()}, env,
            EW_SOURCE_DIR);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* line :
         {"✅ Deploy successful!\n", "✅ Found 1 function(s):\n",
          "✔ every downloaded file is identical to its source\n", "✅ Secrets set successfully!\n",
          "✅ Secrets deleted successfully!\n", "🎉 Sync completed!\n", "✅ Delete successful!\n",
          "📭 No functions found\n", "Round trip complete; the instances stop now.\n"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("caller-key"), std::string::npos);

    // Both instances are gone once the script has returned.
    std::regex instance(R"(instance [AB]: http://127\.0\.0\.1:(\d+))");
    int seen = 0;
    for (std::sregex_iterator m(r.out.begin(), r.out.end(), instance), end; m != end; ++m) {
        ++seen;
        httplib::Client client("127.0.0.1", std::stoi((*m)[1]));
        client.set_connection_timeout(2);
        EXPECT_FALSE(client.Get("/")) << "an instance still answers on " << (*m)[0];
    }
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(snapshot(tmp.path()).empty()) << "the demo left files in TMPDIR";
}

}  // namespace
}  // namespace ew::e2e

#endif  // _WIN32
