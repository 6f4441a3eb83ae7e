// The static Linux program in a root that holds nothing else: no libraries, no loader, a CA
// bundle where Fedora keeps it, and /etc/resolv.conf and /etc/hosts naming the local instance.
// There it deploys, lists, downloads with its own bundle reader and lists secrets over HTTPS
// against an instance reached by host name, which shows it needs nothing of the machine it
// was built on; without a CA bundle it refuses with a message that says where it looked.
// The root is entered through a new user and mount namespace, so no privilege is needed.

#include <gtest/gtest.h>

#include "e2e/e2e.hpp"
#include "support/temp_dir.hpp"
#include "support/tls.hpp"

#ifndef _WIN32

namespace ew::e2e {
namespace {

const std::string kBundlePath = "etc/pki/tls/certs/ca-bundle.crt";

class EmptyRoot : public ::testing::Test {
  protected:
    void SetUp() override {
        if (needsLoader(ew::test::programPath())) {
            GTEST_SKIP() << "the program under test is dynamically linked; set EW_TEST_BINARY "
                            "to a static build (make linux) to run it in an empty root";
        }
        if (run({"unshare", "--user", "--map-root-user", "--mount", "true"}, {{"LANG", "C"}},
                root.path())
                .status != 0) {
            GTEST_SKIP() << "no user and mount namespaces here (unshare --user --mount failed)";
        }
        fs::copy_file(ew::test::programPath(), root.path() / "edgewarden");
        fs::permissions(root.path() / "edgewarden", fs::perms::owner_all);
        auto cert = ew::test::makeSelfSignedCertificate(keys);
        writeTree(root.path(), {{"etc/resolv.conf", "nameserver 127.0.0.1\n"},
                                {"etc/hosts", "127.0.0.1 localhost\n127.0.0.1 " +
                                                  std::string(ew::test::kTestHostName) + "\n"}});
        fs::create_directories((root.path() / kBundlePath).parent_path());
        fs::copy_file(cert.certFile, root.path() / kBundlePath);
        fs::create_directories(root.path() / "work");
        try {
            peer = std::make_unique<Peer>("empty-root-key-5e1a");
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        const std::string& url = peer->url();
        front =
            std::make_unique<ew::test::TlsFront>(cert, std::stoi(url.substr(url.rfind(':') + 1)));
    }

    // The program inside the root, in /work, with only the instance's settings and the bundle
    // reader's choice in its environment.
    Output inRoot(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"unshare",
                                      "--user",
                                      "--map-root-user",
                                      "--mount",
                                      "--root=" + root.path().string(),
                                      "--wd=/work",
                                      "/edgewarden"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv,
                   {{"VANTOREL_API_KEY", peer->key()},
                    {"VANTOREL_API_URL", url()},
                    {"EDGEWARDEN_ESZIP_READER", "native"}},
                   root.path());
    }

    // The instance by host name, which only the root's /etc/hosts resolves.
    std::string url() const {
        return "https://" + std::string(ew::test::kTestHostName) + ":" +
               std::to_string(front->port());
    }

    ew::test::TempDir root, keys;
    std::unique_ptr<Peer> peer;
    std::unique_ptr<ew::test::TlsFront> front;
};

TEST_F(EmptyRoot, WorksOverHttpsWithNothingButItself) {
    const std::map<std::string, std::string> function = {
        {"index.ts", "Deno.serve(() => new Response(\"hi from an empty root\"));\n"},
        {"lib/util.ts", "export const n = 1;\n"},
    };
    writeTree(root.path() / "work/vantorel/functions/hello", function);

    struct Step {
        std::vector<std::string> args;
        std::string wantInOutput;
    } steps[] = {
        {{"deploy", "hello"}, "✅ Deploy successful!"},
        {{"list"}, "  Slug:           hello\n"},
        {{"download", "-s", "hello", "-o", "out"}, "✅ Successfully downloaded 2 file(s)"},
        {{"secrets", "set", "GREETING=hello"}, "✅ Secrets set successfully!"},
        {{"secrets", "list"}, "Found 1 secret(s):"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.args.front() + (s.args.size() > 1 ? " " + s.args[1] : ""));
        Output r = inRoot(s.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(s.wantInOutput), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
    for (const auto& [name, content] : function) {
        SCOPED_TRACE(name);
        std::ifstream f(root.path() / "work/out/hello/hello" / name, std::ios::binary);
        std::ostringstream got;
        got << f.rdbuf();
        EXPECT_EQ(got.str(), content);
    }
}

TEST_F(EmptyRoot, RefusesWithoutACaBundleAndSaysWhereItLooked) {
    fs::remove(root.path() / kBundlePath);
    Output r = inRoot({"list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.out,
        "📋 Fetching functions list...\n\n❌ Failed to fetch list: list request failed: Get \"" +
            url() +
            "/api/edge-api/v1/projects/default/functions\": no CA certificates to check the "
            "server against: none readable at /etc/ssl/certs/ca-certificates.crt, "
            "/etc/pki/tls/certs/ca-bundle.crt, /etc/ssl/ca-bundle.pem, "
            "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem, /etc/ssl/cert.pem, "
            "/etc/pki/tls/cacert.pem; set SSL_CERT_FILE to a file of trusted certificates\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace ew::e2e

#endif  // _WIN32
