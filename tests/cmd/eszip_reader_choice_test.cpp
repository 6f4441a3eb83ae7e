// How bundles are read: EDGEWARDEN_ESZIP_READER picks the runtime, the native reader, or (by
// default) the runtime when deno is on PATH and the native reader otherwise. Without deno the
// commands must give exactly what they give with it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "client/bundle.hpp"
#include "cmd/download.hpp"
#include "cmd/settings.hpp"
#include "fixtures/bundles.hpp"
#include "support/test_support.hpp"

namespace {
namespace fs = std::filesystem;
using ew::Env;
using ew::test::bundle;
using ew::test::CapturedIo;
using ew::test::FakeDeno;
using ew::test::RecordingServer;
using ew::test::TempDir;

constexpr std::string_view kBodyPath = "/api/edge-api/v1/projects/default/functions/hello/body";

using ew::test::pairs;

// The process's environment with deno found on PATH, or with a PATH that has no deno.
Env withDeno(const fs::path& tmp) {
    Env env = Env::fromProcess();
    env.unset("EDGEWARDEN_ESZIP_READER");
    env.set("TMPDIR", tmp.string());
    return env;
}
Env withoutDeno(const fs::path& tmp, const fs::path& emptyDir) {
    Env env = withDeno(tmp);
    env.set("PATH", emptyDir.string());
    return env;
}

// A bundle unpacked as a run with this environment unpacks it: its settings read first.
ew::Result<std::vector<ew::model::FileItem>> unpack(const std::string& bytes, const Env& env) {
    auto settings = ew::cmd::readSettings(env);
    if (!settings) return settings.error();
    return ew::client::unpackBundle(bytes, *settings, env);
}

std::map<std::string, std::string> filesBelow(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = ew::test::readAll(e.path());
    }
    return out;
}

TEST(ReaderChoice, WithoutDenoTheBundlesReadTheSame) {
    TempDir tmp, empty;
    // Unpacking alone is what migrate does with a body; failures must be failures both ways.
    for (std::string name : {"v2.eszip", "old.eszip", "version-hex.eszip", "version-latest.eszip",
                             "climb.eszip", "nothing.eszip", "no-marker.eszip", "v2.eszip.gz"}) {
        SCOPED_TRACE(name);
        std::string bytes = bundle(name);
        auto runtime = unpack(bytes, withDeno(tmp.path()));
        auto native = unpack(bytes, withoutDeno(tmp.path(), empty.path()));
        ASSERT_EQ(runtime.ok(), native.ok())
            << (native.ok() ? runtime.error().text() : native.error().text());
        if (runtime.ok()) {
            EXPECT_EQ(pairs(*native), pairs(*runtime));
        }
    }
}

TEST(ReaderChoice, DownloadWithoutDenoWritesTheSameFiles) {
    struct Case {
        std::string file, encoding;
    };
    const Case cases[] = {{"v2.eszip.br", "br"}, {"old.eszip.gz", "gzip"}, {"no-marker.eszip", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RecordingServer server;
        std::string body = bundle(c.file);
        server.on("GET", std::string(kBodyPath),
                  [&](const ew::test::ReceivedRequest&, httplib::Response& res) {
                      if (!c.encoding.empty()) res.set_header("Content-Encoding", c.encoding);
                      res.set_content(body, "application/octet-stream");
                  });
        TempDir tmp, empty;
        auto run = [&](Env env, CapturedIo& cap) {
            env.set("VANTOREL_API_KEY", "key");
            env.set("VANTOREL_API_URL", server.url());
            cap.io.env = std::move(env);
            ew::cmd::DownloadOptions opt;
            opt.slug = "hello";
            return ew::cmd::runDownload(opt, {}, cap.io);
        };
        CapturedIo runtime, native;
        int runtimeStatus = run(withDeno(tmp.path()), runtime);
        int nativeStatus = run(withoutDeno(tmp.path(), empty.path()), native);
        EXPECT_EQ(nativeStatus, runtimeStatus);
        if (runtimeStatus == 0) {
            EXPECT_EQ(native.outText(), runtime.outText());
            EXPECT_EQ(filesBelow(native.cwd.path()), filesBelow(runtime.cwd.path()));
        } else {
            EXPECT_EQ(native.outText(),
                      "📥 Downloading function: hello\n❌ Download failed: failed to parse eszip: "
                      "no version marker\n");
        }
    }
}

TEST(ReaderChoice, TheVariableDecides) {
    FakeDeno fake;  // answers "[]" whatever it is given
    TempDir tmp, empty;
    const std::string bytes = bundle("v2.eszip");
    struct Case {
        std::string value;
        bool denoOnPath;
        std::string want;  // "runtime", "native" or the error
    };
    const Case cases[] = {
        {"", true, "runtime"},
        {"auto", true, "runtime"},
        {"auto", false, "native"},
        {"deno", true, "runtime"},
        {"native", true, "native"},
        {"deno", false,
         "failed to execute eszip parsing: exec: \"deno\": executable file not found in $PATH\n"
         "Stderr: "},
        {"Native", true, "EDGEWARDEN_ESZIP_READER must be deno, native or auto, not \"Native\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value + (c.denoOnPath ? " with deno" : " without deno"));
        Env env = fake.env(tmp.path(), "[]");
        if (!c.denoOnPath) env.set("PATH", empty.path().string());
        env.set("EDGEWARDEN_ESZIP_READER", c.value);
        auto got = unpack(bytes, env);
        if (c.want == "runtime" || c.want == "native") {
            ASSERT_TRUE(got.ok()) << got.error().text();
            EXPECT_EQ(got->empty(), c.want == "runtime");
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().text(), c.want);
        }
    }
}

TEST(ReaderChoice, LimitsMustBeWholeNumbersInRange) {
    const std::string bytes = "EDGEWARDEN_MAX_UNPACKED_BYTES";
    const std::string files = "EDGEWARDEN_MAX_UNPACKED_FILES";
    const std::string bytesRule =
        bytes + " must be a whole number of bytes from 1 to 1099511627776";
    const std::string filesRule = files + " must be a whole number of files from 1 to 1000000000";
    struct Case {
        std::string variable, value, error;  // error empty: accepted
    };
    const Case cases[] = {
        {bytes, "", ""},
        {bytes, "1", ""},
        {bytes, "1099511627776", ""},
        {files, "1000000000", ""},
        {bytes, "0", bytesRule + ", not \"0\""},
        {bytes, "1099511627777", bytesRule + ", not \"1099511627777\""},
        {bytes, "18446744073709551616", bytesRule + ", not \"18446744073709551616\""},
        {bytes, "-5", bytesRule + ", not \"-5\""},
        {bytes, "+5", bytesRule + ", not \"+5\""},
        {bytes, " 5", bytesRule + ", not \" 5\""},
        {bytes, "5 ", bytesRule + ", not \"5 \""},
        {bytes, "256M", bytesRule + ", not \"256M\""},
        {bytes, "1e6", bytesRule + ", not \"1e6\""},
        {files, "0x10", filesRule + ", not \"0x10\""},
        {files, "1000000001", filesRule + ", not \"1000000001\""},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable + "=" + c.value);
        Env env = withDeno(tmp.path());
        env.set(c.variable, c.value);
        auto got = ew::cmd::readSettings(env);
        if (c.error.empty()) {
            EXPECT_TRUE(got.ok()) << got.error().text();
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().text(), c.error);
        }
    }
}

TEST(ReaderChoice, AnUnknownValueFailsBeforeAnyRequest) {
    RecordingServer server;
    server.answer("GET", std::string(kBodyPath), 200, bundle("v2.eszip"),
                  "application/octet-stream");
    TempDir tmp;
    Env env = withDeno(tmp.path());
    env.set("VANTOREL_API_KEY", "key");
    env.set("VANTOREL_API_URL", server.url());
    env.set("EDGEWARDEN_ESZIP_READER", "wasm");
    CapturedIo cap(env);
    ew::cmd::DownloadOptions opt;
    opt.slug = "hello";
    EXPECT_EQ(ew::cmd::runDownload(opt, {}, cap.io), 1);
    EXPECT_EQ(cap.outText(),
              "📥 Downloading function: hello\n❌ Download failed: EDGEWARDEN_ESZIP_READER must be "
              "deno, native or auto, not \"wasm\"\n");
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
