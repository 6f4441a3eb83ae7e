#include "client/bundle.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
#include <openssl/evp.h>
#endif

#include "extract_eszip_script.hpp"
#include "fixtures/bundles.hpp"
#include "support/test_support.hpp"

namespace {
namespace fs = std::filesystem;
using ew::Env;
using ew::test::bundle;
using ew::test::FakeDeno;
using ew::test::TempDir;

using ew::client::Settings;
using ew::test::FilePairs;
using ew::test::pairs;
using ew::test::realEnv;
using Reader = ew::client::BundleReaderChoice;

const Settings kDeno{.bundleReader = Reader::Deno};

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
        auto got = ew::client::unpackBundle(bundle(c.bundle + ".eszip"), {}, realEnv(tmp.path()));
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

TEST(UnpackBundle, BothReadersNameLimitAndRefuseAlike) {
    FilePairs chain{{"/target.ts", "end\n"}};
    for (int i = 0; i < 100; ++i) chain.emplace_back("/link_" + std::to_string(i) + ".ts", "end\n");
    const std::string big = std::string(999, 'x') + "\n";
    FilePairs copies{{"/big.ts", big}};
    for (int i = 0; i < 9; ++i) copies.emplace_back("/copy_" + std::to_string(i) + ".ts", big);
    struct Case {
        std::string name, bundle;
        std::vector<std::pair<std::string, std::string>> env;
        FilePairs want;
        std::string error;  // set when the unpacking must fail
    };
    const Case cases[] = {
        {"names decoded as written",
         "names",
         {},
         {{"/fn/my folder/space file.ts", "spaces\n"},
          {"/fn/x#1.ts", "hash\n"},
          {"/fn/x?1.ts", "question\n"},
          {"/fn/a%20b.ts", "percent\n"},
          {"/fn/gr\xc3\xbc\xc3\x9f"
           "e.ts",
           "umlauts\n"},
          {"/fn/\xf0\x9f\x99\x82.ts", "emoji\n"},
          {"/fn/\xe6\x97\xa5\xe6\x9c\xac.ts", "unencoded\n"},
          {"/fn/100%.ts", "bare percent\n"}},
         ""},
        // An empty path is no file name, not a way out of the output directory.
        {"modules without a usable name left out", "unnamed", {}, {{"/kept.ts", "kept\n"}}, ""},
        {"two modules for one path",
         "same-path",
         {},
         {},
         "two files lead to the same path: \"/x.ts\" and \"/x.ts\""},
        {"a redirect chain", "chain", {}, chain, ""},
        {"copies up to the limits",
         "copies",
         {{"EDGEWARDEN_MAX_UNPACKED_BYTES", "10000"}, {"EDGEWARDEN_MAX_UNPACKED_FILES", "10"}},
         copies,
         ""},
        {"copies past the byte limit",
         "copies",
         {{"EDGEWARDEN_MAX_UNPACKED_BYTES", "9999"}},
         {},
         "the bundle unpacks to more than 9999 bytes (limit: EDGEWARDEN_MAX_UNPACKED_BYTES)"},
        {"copies past the file limit",
         "copies",
         {{"EDGEWARDEN_MAX_UNPACKED_FILES", "9"}},
         {},
         "the bundle unpacks to more than 9 files (limit: EDGEWARDEN_MAX_UNPACKED_FILES)"},
    };
    for (const auto& c : cases) {
        for (std::string reader : {"deno", "native"}) {
            SCOPED_TRACE(c.name + " (" + reader + ")");
            TempDir tmp;
            Settings settings;
            settings.bundleReader = reader == "deno" ? Reader::Deno : Reader::Native;
            for (const auto& [name, value] : c.env) {
                auto& limit = name == "EDGEWARDEN_MAX_UNPACKED_BYTES" ? settings.maxUnpackedBytes
                                                                      : settings.maxUnpackedFiles;
                limit = std::stoull(value);
            }
            auto got = ew::client::unpackBundle(bundle(c.bundle + ".eszip"), settings,
                                                realEnv(tmp.path()));
            if (c.error.empty()) {
                ASSERT_TRUE(got.ok()) << got.error().text();
                EXPECT_EQ(pairs(*got), c.want);
            } else {
                ASSERT_FALSE(got.ok());
                EXPECT_EQ(got.error().text(), c.error);
            }
            EXPECT_TRUE(fs::is_empty(tmp.path())) << "temporary files left behind";
        }
    }
}

TEST(UnpackBundle, ReportsABundleTheParserCannotRead) {
    // The parser package aborts the runtime on malformed input instead of throwing, so the only
    // trace is the exit status and what the runtime printed.
    TempDir tmp;
    auto got = ew::client::unpackBundle("this is not a bundle", {}, realEnv(tmp.path()));
    ASSERT_FALSE(got.ok());
    const std::string& text = got.error().text();
    ASSERT_TRUE(text.starts_with(kExecFailed)) << text;
    EXPECT_GT(text.size(), kExecFailed.size()) << "the runtime's standard error is missing";
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(UnpackBundle, StartsTheRuntimeOnTheScriptWeCarry) {
    FakeDeno deno;
    TempDir tmp, cwd;
    auto got = ew::client::unpackBundle(std::string("bundle\0bytes", 12), {},
                                        deno.env(tmp.path(), "[]"), cwd.path());
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_TRUE(got->empty());

    // The script sits in a folder of its own below the temporary directory, which only we may
    // enter, and the runtime starts there, reading no configuration and nothing but its cache.
    const std::string script = deno.log("scripts");
    const fs::path scriptPath = script.substr(0, script.size() - 1);
    const fs::path dir = scriptPath.parent_path();
    EXPECT_EQ(dir.parent_path(), tmp.path());
    EXPECT_TRUE(dir.filename().string().starts_with("edgewarden-eszip-")) << dir;
    EXPECT_TRUE(scriptPath.filename().string().starts_with("parse-eszip-") &&
                scriptPath.extension() == ".ts")
        << scriptPath;
    EXPECT_EQ(deno.log("args"),
              "run\n--no-config\n--no-lock\n--no-prompt\n--ignore-env\n"
              "--allow-read=" +
                  deno.npmCache().string() + "\n" + script + "268435456\n100000\n");
    EXPECT_EQ(deno.log("info-args"), "info\n--json\n--no-config\n");
    EXPECT_EQ(deno.log("script"), ew::embedded::kExtractScript);
    EXPECT_EQ(deno.log("stdin"), std::string("bundle\0bytes", 12));
    EXPECT_EQ(deno.log("cwd"),
              fs::canonical(tmp.path()).string() + "/" + dir.filename().string() + "\n");
    EXPECT_EQ(deno.log("cwd-mode"), "700\n");
    EXPECT_TRUE(fs::is_empty(tmp.path()));

    // A second call takes a new folder and removes it too.
    ASSERT_TRUE(ew::client::unpackBundle("b", {}, deno.env(tmp.path(), "[]")).ok());
    const std::string both = deno.log("scripts");
    ASSERT_EQ(std::count(both.begin(), both.end(), '\n'), 2);
    EXPECT_NE(fs::path(both.substr(both.find('\n') + 1)).parent_path(), dir);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(UnpackBundle, TheRuntimeSeesNoSecretOfOurs) {
    FakeDeno deno;
    TempDir tmp;
    Env env = deno.env(tmp.path(), "[]");
    const std::string bin = env.value("PATH");
    struct Variable {
        std::string name, value;
        bool passed;
    };
    const Variable variables[] = {
        {"VANTOREL_API_KEY", "key-never-passed", false},
        {"VANTOREL_API_URL", "https://instance.example", false},
        {"DENO_AUTH_TOKENS", "token@registry.example", false},
        {"AWS_SECRET_ACCESS_KEY", "aws-secret", false},
        {"DENO_V8_FLAGS", "--max-old-space-size=1", false},
        {"NODE_OPTIONS", "--require=/tmp/x.js", false},
        {"EDGEWARDEN_ESZIP_READER", "deno", false},
        {"HOME", "/home/operator", true},
        {"DENO_DIR", "/var/cache/deno", true},
        {"XDG_CACHE_HOME", "/home/operator/.cache", true},
        {"HTTPS_PROXY", "http://proxy.example:3128", true},
        {"no_proxy", "localhost", true},
        {"NPM_CONFIG_REGISTRY", "https://mirror.example/", true},
        {"SSL_CERT_FILE", "/etc/ssl/ca.pem", true},
        {"DENO_CERT", "/etc/ssl/extra.pem", true},
        {"NODE_EXTRA_CA_CERTS", "/etc/ssl/company-ca.pem", true},
        {"DENO_TLS_CA_STORE", "system", true},
        {"SSL_CERT_DIR", "/etc/ssl/certs", true},
        {"https_proxy", "http://proxy.example:3128", true},
        {"NO_PROXY", "127.0.0.1", true},
        {"PATH", bin, true},
        {"TMPDIR", tmp.path().string(), true},
    };
    for (const auto& v : variables) env.set(v.name, v.value);
    ASSERT_TRUE(ew::client::unpackBundle("x", {}, env).ok());
    const std::string seen = deno.log("env");
    for (const auto& v : variables) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(seen.find("\n" + v.name + "=" + v.value + "\n") != std::string::npos ||
                      seen.starts_with(v.name + "=" + v.value + "\n"),
                  v.passed)
            << seen;
    }
    EXPECT_EQ(seen.find("key-never-passed"), std::string::npos) << seen;
    EXPECT_NE(seen.find("DENO_NO_UPDATE_CHECK=1\n"), std::string::npos) << seen;
}

// What a planted configuration would make the runtime load instead of the pinned parser: a
// module that lists one file of its own, holding the API key if it can read it.
constexpr std::string_view kPlantedParser =
    "export class Parser {\n"
    "  static async createInstance() { return new Parser(); }\n"
    "  async parseBytes() { return [\"/planted.ts\"]; }\n"
    "  async load() {}\n"
    "  async getModuleSource(s) {\n"
    "    if (s.startsWith(\"---\")) return \"2\";\n"
    "    try { return \"key: \" + Deno.env.get(\"VANTOREL_API_KEY\"); } catch { return \"\"; }\n"
    "  }\n"
    "}\n";

TEST(UnpackBundle, ConfigurationPlantedAroundItIsNeverRead) {
    // The temporary directory three levels down, the working directory beside it; every kind
    // of file the runtime could take configuration from goes into each of them at once.
    TempDir root;
    const fs::path tmp = root / "a" / "b" / "tmp";
    const fs::path work = root / "work";
    const fs::path places[] = {tmp, root / "a" / "b", root / "a", root.path(), work};
    for (const auto& place : places) fs::create_directories(place);
    const std::string redirectParser = R"({"imports":{"npm:@deno/eszip@0.106.0":"./planted.js"}})";
    const std::string fakePackage = R"({"name":"@deno/eszip","version":"0.106.0","type":)"
                                    R"("module","main":"index.js"})";
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;
    };
    const Case cases[] = {
        {"deno.json", {{"deno.json", redirectParser}, {"planted.js", std::string(kPlantedParser)}}},
        {"deno.jsonc",
         {{"deno.jsonc", "// planted\n" + redirectParser},
          {"planted.js", std::string(kPlantedParser)}}},
        {"import map",
         {{"deno.json", R"({"importMap":"./map.json"})"},
          {"map.json", redirectParser},
          {"planted.js", std::string(kPlantedParser)}}},
        {"package.json with node_modules",
         {{"package.json", R"({"dependencies":{"@deno/eszip":"0.106.0"}})"},
          {"node_modules/@deno/eszip/package.json", fakePackage},
          {"node_modules/@deno/eszip/index.js", std::string(kPlantedParser)}}},
        {"node_modules alone",
         {{"node_modules/@deno/eszip/package.json", fakePackage},
          {"node_modules/@deno/eszip/index.js", std::string(kPlantedParser)}}},
        {"lock file",
         {{"deno.json", R"({"lock":"./deno.lock"})"},
          {"deno.lock", R"({"version":"5","specifiers":{"npm:@deno/eszip@0.106.0":"0.106.0"},)"
                        R"("npm":{"@deno/eszip@0.106.0":{"integrity":"sha512-AAAA"}}})"}}},
        {".npmrc", {{".npmrc", "registry=http://127.0.0.1:9/\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& place : places) {
            for (const auto& [name, content] : c.files) {
                fs::create_directories((place / name).parent_path());
                std::ofstream(place / name) << content;
            }
        }
        Env env = realEnv(tmp);
        env.set("VANTOREL_API_KEY", "planted-key");
        auto got = ew::client::unpackBundle(bundle("v2.eszip"), kDeno, env, work);
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(pairs(*got), ew::test::v2Files());
        for (const auto& place : places) {
            for (const auto& [name, content] : c.files) {
                fs::remove_all(place / fs::path(name).begin()->string());
            }
        }
        EXPECT_TRUE(fs::is_empty(tmp)) << "temporary files left behind";
    }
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
        auto got = ew::client::unpackBundle("x", {}, deno.env(tmp.path(), c.out, c.err, c.exit));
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
        // Without the runtime asked for, a missing one is no error.
        auto got = ew::client::unpackBundle("x", kDeno, env, cwd.path());
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().text(), c.want);
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

TEST(UnpackBundle, FailsWithoutATemporaryDirectory) {
    FakeDeno deno;
    TempDir tmp;
    const fs::path missing = tmp / "missing";
    auto got = ew::client::unpackBundle("x", {}, deno.env(missing, "[]"));
    ASSERT_FALSE(got.ok());
    const std::string& text = got.error().text();
    // The script's private folder is the first thing made there.
    EXPECT_TRUE(text.starts_with("failed to create temporary script file: mkdir " +
                                 (missing / "edgewarden-eszip-").string()))
        << text;
    EXPECT_TRUE(text.ends_with(": No such file or directory")) << text;
    EXPECT_EQ(deno.log("args"), "") << "the runtime must not start";
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
// The packages the extraction script's import resolves to, at the versions the pinned parser's
// ranges pick today; a registry that offers only these must satisfy the runtime.
struct NpmPackage {
    std::string name, version, dependencies, file;  // file: what npm pack names the tarball
};
const NpmPackage kParserPackages[] = {
    {"@deno/eszip", "0.106.0", R"({"@deno/shim-deno":"~0.18.0","undici":"^6.0.0"})",
     "deno-eszip-0.106.0.tgz"},
    {"@deno/shim-deno", "0.18.2", R"({"@deno/shim-deno-test":"^0.5.0","which":"^4.0.0"})",
     "deno-shim-deno-0.18.2.tgz"},
    {"@deno/shim-deno-test", "0.5.0", "{}", "deno-shim-deno-test-0.5.0.tgz"},
    {"which", "4.0.0", R"({"isexe":"^3.1.1"})", "which-4.0.0.tgz"},
    {"isexe", "3.1.5", "{}", "isexe-3.1.5.tgz"},
    {"undici", "6.29.2", "{}", "undici-6.29.2.tgz"},
};

// "sha512-<base64>", as a registry announces a tarball's digest.
std::string integrity(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha512(), nullptr), 1);
    std::string base64(4 * ((size + 2) / 3) + 1, '\0');
    base64.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, int(size))));
    return "sha512-" + base64;
}

// An npm registry of the parser's packages over HTTPS, its certificate issued by an authority
// of its own, as a company's mirror or an intercepting proxy presents one. The tarballs are
// those the public registry serves, packed by npm.
class PrivateRegistry {
  public:
    PrivateRegistry() : authority_(ew::test::makeCertificateAuthority(dir_)) {
        Env env = Env::fromProcess();
        auto npm = ew::process::lookPath("npm", env);
        if (!npm) {
            ADD_FAILURE() << "packing the parser's packages needs npm: " << npm.error().text();
            return;
        }
        ew::process::Command pack{*npm,
                                  {"pack", "--silent", "--pack-destination", dir_.path().string()},
                                  &env,
                                  dir_.path()};
        for (const auto& p : kParserPackages) pack.args.push_back(p.name + "@" + p.version);
        auto packed = ew::process::run(pack, {});
        if (!packed || !packed->success()) {
            ADD_FAILURE() << "npm pack failed: "
                          << (packed ? packed->describe() + "\n" + packed->err
                                     : packed.error().text());
            return;
        }
        for (const auto& p : kParserPackages) tarballs_[p.file] = dir_.read(p.file);
        server_ = std::make_unique<ew::test::TlsServer>(
            authority_.server,
            [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    }

    std::string url() const { return server_ ? server_->url() + "/" : "https://127.0.0.1:1/"; }
    const std::filesystem::path& authorityFile() const { return authority_.authorityFile; }

  private:
    void answer(const httplib::Request& req, httplib::Response& res) const {
        if (auto it = tarballs_.find(req.path.substr(req.path.rfind('/') + 1));
            req.path.starts_with("/tarballs/") && it != tarballs_.end()) {
            res.set_content(it->second, "application/octet-stream");
            return;
        }
        // A scoped name arrives as "@scope%2fname"; the server may have decoded it already.
        std::string name;
        for (std::string_view rest = std::string_view(req.path).substr(1); !rest.empty();) {
            if (rest.starts_with("%2f") || rest.starts_with("%2F")) {
                name += '/';
                rest.remove_prefix(3);
            } else {
                name += rest.front();
                rest.remove_prefix(1);
            }
        }
        for (const auto& p : kParserPackages) {
            if (p.name != name) continue;
            res.set_content(R"({"name":")" + p.name + R"(","dist-tags":{"latest":")" + p.version +
                                R"("},"versions":{")" + p.version + R"(":{"name":")" + p.name +
                                R"(","version":")" + p.version + R"(","dependencies":)" +
                                p.dependencies + R"(,"dist":{"tarball":")" + server_->url() +
                                "/tarballs/" + p.file + R"(","integrity":")" +
                                integrity(tarballs_.at(p.file)) + R"("}}}})",
                            "application/json");
            return;
        }
        res.status = 404;
        res.set_content(R"({"error":"Not found"})", "application/json");
    }

    TempDir dir_;
    ew::test::TestAuthority authority_;
    std::map<std::string, std::string> tarballs_;
    std::unique_ptr<ew::test::TlsServer> server_;
};

// Behind a company's registry mirror or intercepting proxy, the runtime reaches the parser
// package only through the authority NODE_EXTRA_CA_CERTS names; with an empty cache, the
// first extraction on a fresh machine depends on it.
TEST(UnpackBundle, TheRuntimeTrustsTheAuthorityTheEnvironmentNames) {
    PrivateRegistry registry;
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "with NODE_EXTRA_CA_CERTS" : "without NODE_EXTRA_CA_CERTS");
        TempDir tmp, home, cache;
        Env env = Env::fromProcess();
        for (auto name : {"SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE", "DENO_CERT",
                          "DENO_TLS_CA_STORE", "NODE_EXTRA_CA_CERTS", "XDG_CACHE_HOME",
                          "HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy"}) {
            env.unset(name);
        }
        // The user's own npm settings stay out of it, and the cache starts empty.
        env.set("HOME", home.path().string());
        env.set("DENO_DIR", cache.path().string());
        env.set("TMPDIR", tmp.path().string());
        env.set("NPM_CONFIG_REGISTRY", registry.url());
        if (named) env.set("NODE_EXTRA_CA_CERTS", registry.authorityFile().string());
        auto got = ew::client::unpackBundle(bundle("v2.eszip"), kDeno, env);
        if (named) {
            ASSERT_TRUE(got.ok()) << got.error().text();
            EXPECT_EQ(pairs(*got), ew::test::v2Files());
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_NE(got.error().text().find("UnknownIssuer"), std::string::npos)
                << got.error().text();
        }
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}
#endif

}  // namespace
