#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "cmd/command_test.hpp"
#include "cmd/secrets.hpp"
#include "cmd/secrets_list.hpp"
#include "cmd/secrets_set.hpp"
#include "cmd/secrets_unset.hpp"

namespace {

using namespace ew::test;

const std::string kPath = "/api/edge-api/v1/projects/default/secrets";

// Built by a constructor, not as an aggregate: GCC 12 at -O3 takes the string of an aggregate
// nested in a table of cases for uninitialized when the table is destroyed.
struct Answer {
    Answer() = default;
    Answer(int status, std::string body) : status(status), body(std::move(body)) {}
    int status = 0;
    std::string body;
};

// A server that gives every request the same answer.
void answerAll(RecordingServer& server, const Answer& a) {
    server.otherwise([a](const ReceivedRequest&, httplib::Response& res) {
        res.status = a.status;
        if (!a.body.empty()) res.set_content(a.body, "application/json");
    });
}

TEST(SecretsList, OutputAndRequest) {
    const std::string d1(64, 'a'), d2(64, 'b');
    const std::string pad(53, ' ');
    struct Case {
        std::string name;
        Answer answer;
        std::string want;
        int exit;
    };
    const Case cases[] = {
        {"a table aligned on the widest cells",
         {200, R"([{"name":"A","value":")" + d1 + R"(","updated_at":"2024-01-01T00:00:00Z"},)" +
                   R"({"Name":"LONG_NAME","VALUE":")" + d2 + R"(","updated_at":"x"}])"},
         "Found 2 secret(s):\n\n"
         "NAME        VALUE (SHA256)" +
             pad +
             "UPDATED AT\n"
             "----        --------------" +
             pad +
             "----------\n"
             "A           " +
             d1 +
             "   2024-01-01T00:00:00Z\n"
             "LONG_NAME   " +
             d2 + "   x\n",
         0},
        {"short cells leave the headings to set the widths",
         {200, R"([{"name":"é","value":"v","updated_at":""}])"},
         "Found 1 secret(s):\n\n"
         "NAME   VALUE (SHA256)   UPDATED AT\n"
         "----   --------------   ----------\n"
         "é      v                \n",
         0},
        {"empty list", {200, "[]"}, "No secrets found\n", 0},
        {"null", {200, "null"}, "No secrets found\n", 0},
        {"401, body not shown",
         {401, R"({"error":"bad key"})"},
         "❌ Failed to list secrets (status 401)\n",
         1},
        {"201 is not accepted", {201, "[]"}, "❌ Failed to list secrets (status 201)\n", 1},
        {"not an array",
         {200, "{}"},
         "❌ Failed to list secrets: failed to parse response: <*>\n",
         1},
    };
    RecordingServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerAll(server, c.answer);
        const size_t before = server.requests().size();
        CapturedIo cap(configEnv(server.url(), "k3"));
        EXPECT_EQ(ew::cmd::runSecretsList({}, {}, cap.io), c.exit);
        expectOutput(cap.outText(), c.want);
        ASSERT_EQ(server.requests().size() - before, 1u);
        expectRequest(server.last(),
                      {"GET", kPath, {{"apiKey", "k3"}, {"Authorization", std::nullopt}}, ""});
    }
}

TEST(SecretsSet, OutputAndRequest) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string envFile;  // written to secrets.env and passed when not empty
        Answer answer;
        std::string want;
        int exit;
        std::string body;  // the JSON sent; empty when nothing may be sent
        bool configured = true;
    };
    const std::string reserved =
        "❌ Cannot set secret 'VANTOREL_X': secrets starting with 'VANTOREL_' are reserved\n";
    const Case cases[] = {
        {"arguments trimmed, quotes kept, values never shown",
         {" A = b ", "B=b=c", "C=", "=x", "Q=\"q\"", "H=<&>"},
         "",
         {201, ""},
         "🔐 Setting 6 secret(s):\n   - A\n   - B\n   - C\n   - \n   - Q\n   - H\n"
         "✅ Secrets set successfully!\n",
         0,
         R"([{"name":"A","value":"b"},{"name":"B","value":"b=c"},{"name":"C","value":""},)"
         R"({"name":"","value":"x"},{"name":"Q","value":"\"q\""},)"
         R"({"name":"H","value":"\u003c\u0026\u003e"}])"},
        {"arguments first, then the file, duplicates kept",
         {"A=1"},
         "# from the file\nA=2\nB='two'\n",
         {200, "{}"},
         "🔐 Setting 3 secret(s):\n   - A\n   - A\n   - B\n✅ Secrets set successfully!\n",
         0,
         R"([{"name":"A","value":"1"},{"name":"A","value":"2"},{"name":"B","value":"two"}])"},
        {"the lower-case prefix is allowed",
         {"vantorel_x=1"},
         "",
         {200, ""},
         "🔐 Setting 1 secret(s):\n   - vantorel_x\n✅ Secrets set successfully!\n",
         0,
         R"([{"name":"vantorel_x","value":"1"}])"},
        {"400 shows the body as received",
         {"A=1"},
         "",
         {400, R"({"error": "bad"})"},
         "🔐 Setting 1 secret(s):\n   - A\n❌ Failed to set secrets (status 400)\n"
         "{\"error\": \"bad\"}\n",
         1,
         R"([{"name":"A","value":"1"}])"},
        {"204 is not accepted",
         {"A=1"},
         "",
         {204, ""},
         "🔐 Setting 1 secret(s):\n   - A\n❌ Failed to set secrets (status 204)\n\n",
         1,
         R"([{"name":"A","value":"1"}])"},
        // Bad input is reported before the configuration is read, so these run without one.
        {"nothing to set",
         {},
         "",
         {},
         "❌ No secrets provided. Use NAME=VALUE or --env-file\n",
         1,
         "",
         false},
        {"an argument without =",
         {"FOO"},
         "",
         {},
         "❌ Invalid format: FOO (expected NAME=VALUE)\n",
         1,
         "",
         false},
        {"a bad argument after a good one",
         {"A=1", " FOO "},
         "",
         {},
         "❌ Invalid format:  FOO  (expected NAME=VALUE)\n",
         1,
         "",
         false},
        {"a reserved name, even with blanks before it",
         {"  VANTOREL_X=1"},
         "",
         {},
         reserved,
         1,
         "",
         false},
        {"a bad file line",
         {"A=1"},
         "A=1\nB\n",
         {},
         "❌ Failed to load secrets from file: invalid format on line 2: B (expected "
         "NAME=VALUE)\n",
         1,
         "",
         false},
        {"a reserved name in the file",
         {},
         "VANTOREL_X=1\n",
         {},
         "❌ Failed to load secrets from file: cannot set secret 'VANTOREL_X': secrets starting "
         "with 'VANTOREL_' are reserved\n",
         1,
         "",
         false},
        {"a value that is not UTF-8 is named, never shown",
         {"A=1", "TOKEN=ab\xff\xfe"},
         "",
         {},
         "❌ Cannot set secret 'TOKEN': its value is not valid UTF-8\n",
         1,
         "",
         false},
        {"a name that is not UTF-8 is shown escaped",
         {"N\xc3(=v"},
         "",
         {},
         "❌ Cannot set secret \"N\\xc3(\": its name is not valid UTF-8\n",
         1,
         "",
         false},
        {"a value that is not UTF-8 in the file",
         {"A=1"},
         "B=ok\nKEY=\"\xed\xa0\x80\"\n",
         {},
         "❌ Failed to load secrets from file: cannot set secret 'KEY': its value is not valid "
         "UTF-8\n",
         1,
         "",
         false},
        {"a file without assignments",
         {},
         "# nothing\n",
         {},
         "❌ No secrets provided. Use NAME=VALUE or --env-file\n",
         1,
         "",
         false},
        {"valid input, no configuration",
         {"A=1"},
         "",
         {},
         "❌ Configuration load failed: 必须设置 API Key\n可以通过以下方式设置:\n"
         "1. 环境变量: export VANTOREL_API_KEY=xxx\n2. .env 文件: VANTOREL_API_KEY=xxx\n"
         "3. 命令行参数: -key xxx\n",
         1,
         "",
         false},
    };
    RecordingServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerAll(server, c.answer);
        const size_t before = server.requests().size();
        CapturedIo cap(c.configured ? configEnv(server.url(), "k4") : ew::Env{});
        ew::cmd::SecretsSetOptions opt;
        opt.args = c.args;
        if (!c.envFile.empty()) {
            cap.cwd.write("secrets.env", c.envFile);
            opt.envFile = "secrets.env";
        }
        EXPECT_EQ(ew::cmd::runSecretsSet(opt, {}, cap.io), c.exit);
        expectOutput(cap.outText(), c.want);
        if (c.body.empty()) {
            EXPECT_EQ(server.requests().size(), before);
            continue;
        }
        ASSERT_EQ(server.requests().size() - before, 1u);
        expectRequest(server.last(), {"POST",
                                      kPath,
                                      {{"apiKey", "k4"},
                                       {"Content-Type", "application/json"},
                                       {"Content-Length", std::to_string(c.body.size())}},
                                      c.body});
    }
}

TEST(SecretsSet, MissingFile) {
    CapturedIo cap;
    ew::cmd::SecretsSetOptions opt;
    opt.envFile = "nope.env";
    EXPECT_EQ(ew::cmd::runSecretsSet(opt, {}, cap.io), 1);
    EXPECT_EQ(cap.outText(),
              "❌ Failed to load secrets from file: failed to read file: open nope.env: no such "
              "file or directory\n");
}

TEST(SecretsUnset, OutputAndRequest) {
    struct Case {
        std::string name;
        std::vector<std::string> names;
        Answer answer;
        std::string want;
        int exit;
        std::string body;
    };
    const Case cases[] = {
        {"names sent as typed, duplicates included",
         {" A", "B", "B", "VANTOREL_Z"},
         {200, ""},
         "🗑️  Deleting 4 secret(s):\n   -  A\n   - B\n   - B\n   - VANTOREL_Z\n"
         "✅ Secrets deleted successfully!\n",
         0,
         R"([" A","B","B","VANTOREL_Z"])"},
        {"201 accepted",
         {"A"},
         {201, "{}"},
         "🗑️  Deleting 1 secret(s):\n   - A\n✅ Secrets deleted successfully!\n",
         0,
         R"(["A"])"},
        {"404 shows the body",
         {"A", "B"},
         {404, "no such secret"},
         "🗑️  Deleting 2 secret(s):\n   - A\n   - B\n❌ Failed to delete secrets (status "
         "404)\n"
         "no such secret\n",
         1,
         R"(["A","B"])"},
        {"204 is not accepted",
         {"A"},
         {204, ""},
         "🗑️  Deleting 1 secret(s):\n   - A\n❌ Failed to delete secrets (status 204)\n\n",
         1,
         R"(["A"])"},
        {"a name that is not UTF-8 is refused before anything is sent",
         {"A", "B\x80"},
         {},
         "❌ Cannot delete secret \"B\\x80\": its name is not valid UTF-8\n",
         1,
         ""},
    };
    RecordingServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerAll(server, c.answer);
        const size_t before = server.requests().size();
        CapturedIo cap(configEnv(server.url(), "k5"));
        ew::cmd::SecretsUnsetOptions opt;
        opt.names = c.names;
        EXPECT_EQ(ew::cmd::runSecretsUnset(opt, {}, cap.io), c.exit);
        expectOutput(cap.outText(), c.want);
        if (c.body.empty()) {
            EXPECT_EQ(server.requests().size(), before);
            continue;
        }
        ASSERT_EQ(server.requests().size() - before, 1u);
        expectRequest(
            server.last(),
            {"DELETE", kPath, {{"apiKey", "k5"}, {"Content-Type", "application/json"}}, c.body});
    }
}

TEST(SecretsCommands, FailuresBeforeAnAnswer) {
    const std::string url = refusingUrl();
    const std::string target = "\"" + url + kPath + "\": <*>\n";
    const std::string config =
        "❌ Configuration load failed: 必须设置 API Key\n可以通过以下方式设置:\n"
        "1. 环境变量: export VANTOREL_API_KEY=xxx\n2. .env 文件: VANTOREL_API_KEY=xxx\n"
        "3. 命令行参数: -key xxx\n";
    ew::cmd::SecretsSetOptions set;
    set.args = {"A=1"};
    ew::cmd::SecretsUnsetOptions unset;
    unset.names = {"A"};
    struct Case {
        std::string name;
        std::function<int(ew::Io&)> run;
        std::string refused;
    };
    const Case cases[] = {
        {"list", [](ew::Io& io) { return ew::cmd::runSecretsList({}, {}, io); },
         "❌ Failed to list secrets: request failed: Get " + target},
        {"set", [&](ew::Io& io) { return ew::cmd::runSecretsSet(set, {}, io); },
         "🔐 Setting 1 secret(s):\n   - A\n❌ Failed to set secrets: request failed: Post " + target},
        {"unset", [&](ew::Io& io) { return ew::cmd::runSecretsUnset(unset, {}, io); },
         "🗑️  Deleting 1 secret(s):\n   - A\n❌ Failed to delete secrets: request failed: "
         "Delete " +
             target},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedIo noConfig;
        EXPECT_EQ(c.run(noConfig.io), 1);
        EXPECT_EQ(noConfig.outText(), config);

        CapturedIo refused(configEnv(url));
        EXPECT_EQ(c.run(refused.io), 1);
        expectOutput(refused.outText(), c.refused);
    }
}

// ---- The command line ----

const HelpPage kSecretsPage{
    "Manage secrets for your Vantorel Edge Functions.\n"
    "\t\n"
    "Secrets are encrypted environment variables that are available to your functions at "
    "runtime.",
    "Usage:\n"
    "  edgewarden secrets [command]\n"
    "\n"
    "Available Commands:\n"
    "  list        List all secrets\n"
    "  set         Set one or more secrets\n"
    "  unset       Delete one or more secrets\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for secrets" +
        kGlobalFlags +
        "\n"
        "Use \"edgewarden secrets [command] --help\" for more information about a "
        "command.\n"};
const HelpPage kListPage{
    "List all secrets for your Edge Functions.\n"
    "\n"
    "Note: Secret values are displayed as SHA256 hashes for security purposes.",
    "Usage:\n"
    "  edgewarden secrets list [flags]\n"
    "\n"
    "Examples:\n"
    "  # List all secrets\n"
    "  edgewarden secrets list\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for list" +
        kGlobalFlags};
const HelpPage kSetPage{
    "Set one or more secrets for your Edge Functions.\n"
    "\n"
    "You can specify secrets directly as NAME=VALUE pairs or load them from a file using "
    "--env-file.",
    "Usage:\n"
    "  edgewarden secrets set [NAME=VALUE...] [flags]\n"
    "\n"
    "Examples:\n"
    "  # Set a single secret\n"
    "  edgewarden secrets set DATABASE_URL=postgresql://user:pass@localhost:5432/mydb\n"
    "\n"
    "  # Set multiple secrets\n"
    "  edgewarden secrets set API_KEY=abc123 API_SECRET=xyz789\n"
    "\n"
    "  # Load secrets from a file\n"
    "  edgewarden secrets set --env-file .env.production\n"
    "\n"
    "  # Combine both methods\n"
    "  edgewarden secrets set API_KEY=abc123 --env-file .env.production\n"
    "\n"
    "Flags:\n"
    "      --env-file string   Path to file containing environment variables "
    "(NAME=VALUE format)\n"
    "  -h, --help              help for set" +
        kGlobalFlags};
const HelpPage kUnsetPage{
    "Delete one or more secrets from your Edge Functions.\n"
    "\n"
    "Specify one or more secret names to delete.",
    "Usage:\n"
    "  edgewarden secrets unset [NAME...] [flags]\n"
    "\n"
    "Examples:\n"
    "  # Delete a single secret\n"
    "  edgewarden secrets unset DATABASE_URL\n"
    "\n"
    "  # Delete multiple secrets\n"
    "  edgewarden secrets unset API_KEY API_SECRET DATABASE_URL\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for unset" +
        kGlobalFlags};

// The group and its three commands; each records its name, the key and the URL first.
void addSecrets(ew::cli::Command& root, const ew::cmd::GlobalOptions& global, ew::Io& io,
                const Record& record) {
    using ew::cmd::GlobalOptions;
    ew::cli::Command& secrets = ew::cmd::addSecretsCommand(root);
    ew::cmd::addSecretsListCommand(
        secrets, global, io,
        [record](const ew::cmd::SecretsListOptions&, const GlobalOptions& g, ew::Io&) {
            record({"list", g.key, g.url});
            return 0;
        });
    ew::cmd::addSecretsSetCommand(
        secrets, global, io,
        [record](const ew::cmd::SecretsSetOptions& o, const GlobalOptions& g, ew::Io&) {
            std::vector<std::string> values = {"set", g.key, g.url, o.envFile};
            values.insert(values.end(), o.args.begin(), o.args.end());
            record(std::move(values));
            return 0;
        });
    ew::cmd::addSecretsUnsetCommand(
        secrets, global, io,
        [record](const ew::cmd::SecretsUnsetOptions& o, const GlobalOptions& g, ew::Io&) {
            std::vector<std::string> values = {"unset", g.key, g.url};
            values.insert(values.end(), o.names.begin(), o.names.end());
            record(std::move(values));
            return 0;
        });
}

// The group has no run function of its own: it shows its help whenever it is what was found.
TEST(SecretsCommandLine, Help) {
    expectHelp(addSecrets, "secrets", kSecretsPage);
    expectPage(addSecrets,
               {"secrets", "secrets nosuch", "-k K secrets -u U", "help secrets nosuch"},
               kSecretsPage);
    expectHelp(addSecrets, "secrets list", kListPage);
    expectHelp(addSecrets, "secrets set", kSetPage);
    expectHelp(addSecrets, "secrets unset", kUnsetPage);
}

TEST(SecretsCommandLine, FlagValuesReachTheRunFunction) {
    expectHanded(addSecrets,
                 {
                     {{"secrets", "list", "-k", "K"}, {"list", "K", ""}},
                     {{"secrets", "set"}, {"set", "", "", ""}},
                     {{"secrets", "-u", "U", "set", "A=1", "--env-file", ".env.x", "B=2"},
                      {"set", "", "U", ".env.x", "A=1", "B=2"}},
                     {{"secrets", "unset", "A", "B"}, {"unset", "", "", "A", "B"}},
                 });
}

TEST(SecretsCommandLine, ParserErrors) {
    expectParserError(addSecrets, "secrets unset", kUnsetPage,
                      "requires at least 1 arg(s), only received 0");
    expectParserError(addSecrets, "secrets --env-file f", kSecretsPage, "unknown flag: --env-file");
}

}  // namespace
