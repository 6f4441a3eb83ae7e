// Completion of the names an instance knows: in process through the program's own tree, and
// through the scripts in real shells calling back into the built program.
#include "cmd/live_completion.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cmd/command_test.hpp"

namespace {

using namespace ew::test;

constexpr std::string_view kFunctionsPath = "/api/edge-api/v1/projects/default/functions";
constexpr std::string_view kSecretsPath = "/api/edge-api/v1/projects/default/secrets";
const std::string kFunctions =
    R"([{"id":"f1","slug":"hello","name":"Hello"},{"id":"f2","slug":"hey","name":"Hey there"},)"
    R"({"id":"f3","slug":"other","name":""}])";
const std::string kSecrets = R"([{"name":"API_TOKEN","value":"x"},{"name":"DB_URL","value":"y"}])";
const std::string kKey = "live-secret-key";

// An instance that knows three functions and two secrets and accepts only kKey.
struct Instance {
    RecordingServer server;
    Instance() {
        auto guarded = [](std::string body) {
            return [body](const ReceivedRequest& r, httplib::Response& res) {
                if (r.header("apiKey") != kKey) {
                    res.status = 401;
                    res.set_content(R"({"message":"Invalid API key"})", "application/json");
                    return;
                }
                res.set_content(body, "application/json");
            };
        };
        server.on("GET", std::string(kFunctionsPath), guarded(kFunctions));
        server.on("GET", std::string(kSecretsPath), guarded(kSecrets));
    }
};

// Asks `__complete` for these words, through the whole program in process.
void completeInProcess(ew::Io& io, std::vector<std::string> words) {
    words.insert(words.begin(), "__complete");
    EXPECT_EQ(ew::cmd::execute(words, io), 0);
}

TEST(LiveCompletion, AsksTheInstanceTheLineConfigures) {
    Instance instance;
    const std::string url = instance.server.url();
    const std::string all = "hello\tHello\nhey\tHey there\nother\n:nofiles\n";
    struct Case {
        std::string name;
        std::map<std::string, std::string> env;
        std::string dotEnv;  // the working directory's .env
        std::vector<std::string> words;
        std::string want;
        std::string path = std::string(kFunctionsPath);
    };
    const std::vector<Case> cases = {
        {"from the environment",
         {{"VANTOREL_API_KEY", kKey}, {"VANTOREL_API_URL", url}},
         "",
         {"delete", "-s", ""},
         all},
        {"from the flags on the line", {}, "", {"-k", kKey, "-u", url, "download", "-s", ""}, all},
        {"from .env",
         {},
         "VANTOREL_API_KEY=" + kKey + "\nVANTOREL_API_URL=" + url + "\n",
         {"delete", "--slug", ""},
         all},
        {"the environment wins over the flags",
         {{"VANTOREL_API_KEY", kKey}, {"VANTOREL_API_URL", url}},
         "",
         {"delete", "--key", "wrong", "--url", refusingUrl(), "-s", ""},
         all},
        {"the flags win over .env",
         {},
         "VANTOREL_API_KEY=wrong\nVANTOREL_API_URL=" + url + "\n",
         {"delete", "-k", kKey, "-s", ""},
         all},
        {"a prefix filters",
         {},
         "",
         {"delete", "-k", kKey, "-u", url, "-s", "he"},
         "hello\tHello\nhey\tHey there\n:nofiles\n"},
        {"a value in one word with its flag",
         {},
         "",
         {"download", "-k", kKey, "-u", url, "--slug=o"},
         "--slug=other\n:nofiles\n"},
        {"secret names, those typed already left out",
         {},
         "",
         {"secrets", "unset", "-k", kKey, "-u", url, "DB_URL", ""},
         "API_TOKEN\n:nofiles\n",
         std::string(kSecretsPath)},
        // sync reads its source from its own flags only, as the command does.
        {"sync's source",
         {{"VANTOREL_API_KEY", "wrong"}, {"VANTOREL_API_URL", refusingUrl()}},
         "",
         {"sync", "--source-key", kKey, "--source-url", url, "--slug", "h"},
         "hello\tHello\nhey\tHey there\n:nofiles\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedIo cap(ew::Env({c.env.begin(), c.env.end()}));
        if (!c.dotEnv.empty()) cap.cwd.write(".env", c.dotEnv);
        completeInProcess(cap.io, c.words);
        EXPECT_EQ(cap.outText(), c.want);
        EXPECT_EQ(cap.errText(), "");
        auto last = instance.server.last();
        expectRequest(last, {"GET", c.path, {{"apiKey", kKey}}, ""});
    }
}

// migrate lists the hosted project named on the line through the management API.
TEST(LiveCompletion, MigrateListsTheSourceProject) {
    RecordingServer cloud;
    cloud.answer("GET", "/v1/projects/ref123/functions", 200,
                 R"([{"slug":"alpha"},{"slug":"beta"},{"slug":"albert"}])");
    CapturedIo cap;
    auto completer = ew::cmd::cloudProjectFunctions(cap.io, cloud.url());
    const std::map<std::string, std::string, std::less<>> flags = {
        {"source-ref", "ref123"}, {"source-token", "tok"}, {"all", "true"}};
    auto got = completer({.prefix = "al", .flags = flags, .args = {}});
    std::vector<std::string> slugs;
    for (const auto& c : got) slugs.push_back(c.value);
    // The completer gives them all; the prefix is applied by the parser's completion.
    EXPECT_EQ(slugs, (std::vector<std::string>{"alpha", "beta", "albert"}));
    expectRequest(cloud.last(),
                  {"GET", "/v1/projects/ref123/functions", {{"Authorization", "Bearer tok"}}, ""});

    const std::map<std::string, std::string, std::less<>> noToken = {{"source-ref", "ref123"}};
    EXPECT_TRUE(completer({.prefix = "", .flags = noToken, .args = {}}).empty());
    EXPECT_EQ(cloud.requests().size(), 1u);
}

// A handler that holds its answer back until the test lets it go (or a minute passes), then
// sends a list that would be offered: a client that waited for it would show its names.
class HeldAnswer {
  public:
    RecordingServer::Handler handler() {
        return [this](const ReceivedRequest&, httplib::Response& res) {
            std::unique_lock lock(mu_);
            arrived_ = std::chrono::steady_clock::now();
            cv_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; });
            res.set_content(kFunctions, "application/json");
        };
    }
    // Lets the answer go, once the client has given up; how long the request was held, for
    // the test's report (never asserted on).
    std::chrono::milliseconds release() {
        std::lock_guard lock(mu_);
        released_ = true;
        cv_.notify_all();
        if (!arrived_) return std::chrono::milliseconds(0);
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - *arrived_);
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool released_ = false;
    std::optional<std::chrono::steady_clock::time_point> arrived_;
};

// Every way of failing gives no candidates, prints nothing and never shows the key.
TEST(LiveCompletion, FailuresAreSilent) {
    struct Case {
        std::string name;
        int status = 200;
        std::string body{};
        bool configured = true;
        bool held = false;
        bool refused = false;
    };
    const Case cases[] = {
        {.name = "no configuration", .configured = false},
        {.name = "refused connection", .refused = true},
        {.name = "401", .status = 401, .body = R"({"message":"Invalid API key"})"},
        {.name = "not JSON", .body = "<html>Bad gateway</html>"},
        {.name = "JSON of another shape", .body = R"({"functions":[]})"},
        {.name = "a server that never answers", .held = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server;
        HeldAnswer held;
        if (c.held) {
            server.on("GET", std::string(kFunctionsPath), held.handler());
        } else {
            server.answer("GET", std::string(kFunctionsPath), c.status, c.body);
        }
        ew::Env env;
        if (c.configured) env = configEnv(c.refused ? refusingUrl() : server.url(), kKey);
        CapturedIo cap(env);
        completeInProcess(cap.io, {"delete", "-s", ""});
        held.release();
        EXPECT_EQ(cap.outText(), ":nofiles\n");
        EXPECT_EQ(cap.errText(), "");
        EXPECT_EQ(server.requests().size(), c.configured && !c.refused ? 1u : 0u);
    }
}

// ---- Through the shells ----

// The built program on the PATH of a shell started in a fresh working directory, with only the
// environment given here of the Vantorel variables.
class ShellLiveCompletion : public ::testing::Test {
  protected:
    void SetUp() override {
        binDir = std::filesystem::path(EW_BINARY).parent_path().string();
        dir.write("work/.keep", "");
    }

    std::string run(const std::string& shell, const std::string& program,
                    const std::string& env = "") {
        dir.write("driver", program);
        return runShell("cd " + shellQuote((dir / "work").string()) +
                        " && env -u VANTOREL_API_KEY -u VANTOREL_API_URL " + env +
                        " PATH=" + shellQuote(binDir) + ":\"$PATH\" " + shell + " " +
                        shellQuote((dir / "driver").string()) + " 2>&1");
    }

    std::string script(const std::string& shell) {
        return runShell(shellQuote(EW_BINARY) + " completion " + shell);
    }

    // bash: the completion variables set as bash sets them for these words, the cursor at the
    // end of the last; COMPREPLY sorted, one entry per line.
    std::string bash(const std::vector<std::string>& words, const std::string& env = "") {
        dir.write("edgewarden.bash", script("bash"));
        std::string array;
        for (const auto& w : words) array.append(1, ' ').append(shellQuote(w));
        return run("bash --norc --noprofile",
                   "source " + shellQuote((dir / "edgewarden.bash").string()) + "\nCOMP_WORDS=(" +
                       array + ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
                       "\n__edgewarden_complete\nprintf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C "
                       "sort\n",
                   env);
    }

    TempDir dir;
    std::string binDir;
};

TEST_F(ShellLiveCompletion, Bash) {
    if (runShell("command -v bash").empty()) GTEST_SKIP() << "bash is not installed";
    Instance instance;
    const std::string url = instance.server.url();
    const std::string env =
        "VANTOREL_API_KEY=" + shellQuote(kKey) + " VANTOREL_API_URL=" + shellQuote(url);
    struct Case {
        std::string name;
        std::vector<std::string> words;
        std::string env;
        std::string want;
    };
    const Case cases[] = {
        {"slugs with their names",
         {"edgewarden", "delete", "-s", ""},
         env,
         "hello  (Hello)\nhey  (Hey there)\nother\n"},
        {"one left is inserted", {"edgewarden", "download", "--slug", "o"}, env, "other\n"},
        // bash splits "--slug=hel" into three words and replaces only the last.
        {"after an equals sign", {"edgewarden", "delete", "--slug", "=", "hel"}, env, "hello\n"},
        {"flags on the line",
         {"edgewarden", "delete", "-k", kKey, "-u", url, "-s", "o"},
         "",
         "other\n"},
        {"secret names", {"edgewarden", "secrets", "unset", "A"}, env, "API_TOKEN\n"},
        {"sync's source",
         {"edgewarden", "sync", "--source-key", kKey, "--source-url", url, "--slug", "hel"},
         "",
         "hello\n"},
        {"no configuration", {"edgewarden", "delete", "-s", ""}, "", "\n"},
        {"a refused key",
         {"edgewarden", "delete", "-s", ""},
         "VANTOREL_API_KEY=wrong VANTOREL_API_URL=" + shellQuote(url),
         "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got = bash(c.words, c.env);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(got.find(kKey), std::string::npos);
    }
}

TEST_F(ShellLiveCompletion, BashGivesUpOnAServerThatNeverAnswers) {
    if (runShell("command -v bash").empty()) GTEST_SKIP() << "bash is not installed";
    RecordingServer server;
    HeldAnswer held;
    server.on("GET", std::string(kFunctionsPath), held.handler());
    std::string got = bash(
        {"edgewarden", "delete", "-s", ""},
        "VANTOREL_API_KEY=" + shellQuote(kKey) + " VANTOREL_API_URL=" + shellQuote(server.url()));
    RecordProperty("held_until_the_client_gave_up_ms", std::to_string(held.release().count()));
    EXPECT_EQ(got, "\n");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ShellLiveCompletion, Fish) {
    if (runShell("command -v fish").empty()) GTEST_SKIP() << "fish is not installed";
    Instance instance;
    dir.write("edgewarden.fish", script("fish"));
    const std::string env = "VANTOREL_API_KEY=" + shellQuote(kKey) +
                            " VANTOREL_API_URL=" + shellQuote(instance.server.url());
    struct Case {
        std::string line, env, want;
    };
    const Case cases[] = {
        {"edgewarden delete -s ", env, "hello\tHello\nhey\tHey there\nother\n"},
        {"edgewarden download --slug=he", env, "--slug=hello\tHello\n--slug=hey\tHey there\n"},
        {"edgewarden secrets unset API_TOKEN ", env, "DB_URL\n"},
        {"edgewarden delete -s ",
         "VANTOREL_API_KEY=wrong VANTOREL_API_URL=" + shellQuote(instance.server.url()), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run("fish --no-config",
                      "source " + shellQuote((dir / "edgewarden.fish").string()) + "\ncomplete -C" +
                          shellQuote(c.line) + "\n",
                      c.env),
                  c.want);
    }
}

// zsh runs completion functions only inside its line editor; stubs print what the script hands
// to the completion system.
TEST_F(ShellLiveCompletion, Zsh) {
    if (runShell("command -v zsh").empty()) GTEST_SKIP() << "zsh is not installed";
    Instance instance;
    dir.write("edgewarden.zsh", script("zsh"));
    const std::string env = "VANTOREL_API_KEY=" + shellQuote(kKey) +
                            " VANTOREL_API_URL=" + shellQuote(instance.server.url());
    struct Case {
        std::vector<std::string> words;
        std::string env, want;
    };
    const Case cases[] = {
        {{"edgewarden", "delete", "-s", ""}, env, "hello:Hello\nhey:Hey there\nother\n"},
        {{"edgewarden", "secrets", "unset", "D"}, env, "DB_URL\n"},
        {{"edgewarden", "delete", "-s", ""}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        std::string array;
        for (const auto& w : c.words) array.append(1, ' ').append(shellQuote(w));
        EXPECT_EQ(run("zsh -f",
                      "compdef() { :; }\n"
                      "_describe() { print -rl -- \"${(@P)4}\"; }\n"
                      "_files() { print '<files>'; }\n"
                      "source " +
                          shellQuote((dir / "edgewarden.zsh").string()) + "\nwords=(" + array +
                          ")\nCURRENT=" + std::to_string(c.words.size()) + "\n_edgewarden\n",
                      c.env),
                  c.want);
    }
}

// ---- Accepting a candidate in an interactive shell ----

// `text` as a JSON string.
std::string quotedJson(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// An interactive shell on a terminal of its own (a tmux session): a line is typed, completed
// with one Tab, and then run with `printf '%s\n'` put in front, so each word the line holds
// after the shell has read it comes out on a line of its own.
class InteractiveShell {
  public:
    InteractiveShell(const std::string& shell, const TempDir& dir, const std::string& binDir)
        : socket_((dir.path() / "tmux.sock").string()), dir_(dir) {
        const std::string env = "env -i HOME=" + shellQuote(dir.path().string()) +
                                " TERM=xterm LANG=C.UTF-8 PATH=" + shellQuote(binDir) +
                                ":/usr/bin:/bin ";
        tmux("new-session -d -x 200 -y 50 -s t " +
             shellQuote("cd " + shellQuote((dir.path() / "work").string()) + " && exec " + env +
                        shell));
    }
    ~InteractiveShell() { tmux("kill-server"); }
    InteractiveShell(const InteractiveShell&) = delete;
    InteractiveShell& operator=(const InteractiveShell&) = delete;

    // Whether the shell runs what is typed at its prompt. Nothing is typed before it has drawn
    // a prompt: an interrupt sent while it starts can end it. Then a line that did not run
    // (dropped in part, say, leaving an open quote) is cleared and typed again, each try
    // waiting longer.
    bool atPrompt() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (screen().find_first_not_of(" \n") == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (const int ms : {500, 1000, 2000, 4000, 8000, 16000}) {
            const std::string mark = "ready" + std::to_string(++serial_);
            keys("C-c");
            type("touch ../" + mark);
            keys("Enter");
            if (waitFor(dir_.path() / mark, std::chrono::milliseconds(ms))) return true;
        }
        return false;
    }

    // Runs `command` and says whether it finished.
    bool run(const std::string& command) {
        const std::string mark = "done" + std::to_string(++serial_);
        type(command + "; touch ../" + mark);
        keys("Enter");
        return waitFor(dir_.path() / mark, std::chrono::seconds(20));
    }

    // The words of `line` once a Tab has completed it.
    std::vector<std::string> complete(const std::string& line) {
        const std::filesystem::path out = dir_.path() / ("words" + std::to_string(++serial_));
        if (!atPrompt()) return {};
        type(line);
        keys("Tab");
        keys("C-a");
        type("printf '%s\\n' ");
        keys("C-e");
        type(" > " + shellQuote(out.string()) + " ; mv " + shellQuote(out.string()) + " " +
             shellQuote(out.string() + ".done"));
        keys("Enter");
        std::vector<std::string> words;
        if (!waitFor(out.string() + ".done", std::chrono::seconds(20))) return words;
        std::istringstream in(dir_.read(out.filename().string() + ".done"));
        for (std::string w; std::getline(in, w);) words.push_back(w);
        return words;
    }

    // What the terminal shows, for a failure's report.
    std::string screen() {
        return runShell("tmux -f /dev/null -S " + shellQuote(socket_) +
                        " capture-pane -p -t t 2>&1");
    }

  private:
    void tmux(const std::string& args) {
        runShell("tmux -f /dev/null -S " + shellQuote(socket_) + " " + args + " >/dev/null 2>&1");
    }
    void type(const std::string& text) { tmux("send-keys -t t -l " + shellQuote(text)); }
    void keys(const std::string& names) { tmux("send-keys -t t " + names); }
    static bool waitFor(const std::filesystem::path& file, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!std::filesystem::exists(file)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::string socket_;
    const TempDir& dir_;
    static inline int serial_ = 0;  // names the files each step leaves
};

// Names an instance chose: Tab puts each on the line as exactly one word, and nothing in it
// runs. The configuration is typed on the line, so bash must take the URL's pieces as one word.
TEST_F(ShellLiveCompletion, AcceptedNamesAreOneWordAndNeverRun) {
    if (runShell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    RecordingServer server;
    const std::string url = server.url();
    struct Case {
        std::string slug;
        std::string typed = "";
        std::string leftOutBy = "";  // a shell that cannot insert it as it is offers nothing
    };
    const Case cases[] = {
        {"$(touch pwned)"},
        {"`touch pwned`"},
        {"a;touch pwned"},
        {"b|touch pwned"},
        {"it's \"quoted\""},
        {"keep me"},
        {"*"},
        {"-rf"},
        {"~root", "", "fish"},
        {"back\\slash"},
        {"one:two", "one:"},
        {"x=y:z", "x="},
    };
    const std::string setupBash = "source " + shellQuote((dir / "edgewarden.bash").string());
    struct Shell {
        std::string name, command, setup;
    };
    dir.write("edgewarden.bash", script("bash"));
    dir.write("edgewarden.zsh", script("zsh"));
    dir.write("edgewarden.fish", script("fish"));
    const Shell shells[] = {
        {"bash", "bash --norc --noprofile", setupBash},
        {"zsh", "zsh -f",
         "bindkey -e; autoload -Uz compinit; compinit -u -D; source " +
             shellQuote((dir / "edgewarden.zsh").string())},
        {"fish", "fish --no-config", "source " + shellQuote((dir / "edgewarden.fish").string())},
    };
    for (const auto& shell : shells) {
        SCOPED_TRACE(shell.name);
        if (runShell("command -v " + shell.name).empty()) continue;
        InteractiveShell sh(shell.command, dir, binDir);
        // A shell that never runs a plain command on a terminal here says nothing of the
        // script; its screen is kept in the report.
        if (!sh.atPrompt()) {
            RecordProperty(shell.name + "_did_not_start", sh.screen());
            std::cerr << shell.name << " never ran a command on its terminal; it shows:\n"
                      << sh.screen() << "\n";
            continue;
        }
        ASSERT_TRUE(sh.run(shell.setup)) << sh.screen();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.slug);
            server.answer("GET", std::string(kFunctionsPath), 200,
                          R"([{"id":"1","slug":)" + quotedJson(c.slug) + R"(,"name":""}])",
                          "application/json");
            std::vector<std::string> want = {"edgewarden", "delete", "-k", kKey, "-u", url, "-s"};
            if (c.leftOutBy != shell.name) want.push_back(c.slug);
            EXPECT_EQ(sh.complete("edgewarden delete -k " + kKey + " -u " + url + " -s " + c.typed),
                      want)
                << sh.screen();
            EXPECT_FALSE(std::filesystem::exists(dir / "work" / "pwned"));
        }
    }
}

}  // namespace
