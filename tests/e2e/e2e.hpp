#pragma once
// Helpers of the end-to-end tests: the built binary run as a child process with its real
// streams and exit status, the local instance of tests/e2e_peer run under Deno, directory
// snapshots, and an output matcher for lines whose tail comes from a system library.
//
// POSIX only: child processes are started with fork and exec, and the Windows build of these
// programs has no cases.

#ifndef _WIN32

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;

#include "support/temp_dir.hpp"
#include "support/test_support.hpp"

namespace ew::e2e {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

struct Output {
    int status = -1;
    std::string out;
    std::string err;
};

namespace detail {

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (::pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    }
    ~Pipe() { closeBoth(); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close(int end) {
        if (fd[end] >= 0) ::close(fd[end]);
        fd[end] = -1;
    }
    void closeBoth() {
        close(0);
        close(1);
    }
    int release(int end) {
        int f = fd[end];
        fd[end] = -1;
        return f;
    }
};

inline std::vector<char*> cStrings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts argv[0] (looked up on PATH when it holds no slash) with the given stdin, stdout and
// stderr descriptors; env empty means the test's own environment.
inline pid_t spawn(std::vector<std::string> argv, const Env* env, const fs::path& cwd, int in,
                   int out, int err) {
    std::vector<std::string> envStrings;
    if (env) {
        for (const auto& [k, v] : *env) envStrings.push_back(k + "=" + v);
    }
    auto args = cStrings(argv);
    auto envp = cStrings(envStrings);
    std::string dir = cwd.string();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
        if (env) {
            // The lookup must use the child's PATH, not ours.
            environ = envp.data();
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

inline int waitStatus(pid_t pid) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    return 128 + WTERMSIG(st);
}

}  // namespace detail

// Runs a program to its end with stdin empty, collecting both output streams whole.
inline Output run(const std::vector<std::string>& argv, const Env& env, const fs::path& cwd) {
    detail::Pipe out, err;
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = detail::spawn(argv, &env, cwd, devnull, out.fd[1], err.fd[1]);
    ::close(devnull);
    out.close(1);
    err.close(1);
    Output result;
    pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    result.status = detail::waitStatus(pid);
    return result;
}

// One local instance (tests/e2e_peer/peer.ts) with its own API key. It stops when this object
// closes its standard input, so a test program that dies takes it along.
class Peer {
  public:
    explicit Peer(std::string key) : key_(std::move(key)) {
        std::string script = std::string(EW_SOURCE_DIR) + "/tests/e2e_peer/peer.ts";
        detail::Pipe in, out;
        pid_ = detail::spawn({"deno", "run", "--quiet", "--allow-net=127.0.0.1,localhost", script,
                              "--key", key_, "--watch-stdin"},
                             nullptr, {}, in.fd[0], out.fd[1], 2);
        stdin_ = in.release(1);
        out.close(1);
        stdout_ = out.release(0);
        std::string line;
        char c;
        pollfd pfd{stdout_, POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (::poll(&pfd, 1, 100) <= 0) continue;
            if (::read(stdout_, &c, 1) != 1) break;
            if (c == '\n') break;
            line += c;
        }
        if (line.rfind("http://127.0.0.1:", 0) != 0) {
            stop();
            throw std::runtime_error("the local instance did not start (first line: " + line + ")");
        }
        url_ = line;
        port_ = std::stoi(line.substr(line.rfind(':') + 1));
    }
    ~Peer() { stop(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    const std::string& url() const { return url_; }
    const std::string& key() const { return key_; }

    // Arms a fault for the next request to `path` below the edge API prefix ("" for any);
    // `page` is the HTML page of html500 or the other host's answer after a redirect.
    void fault(std::string_view mode, std::string_view path, std::string_view page = {},
               int redirectStatus = 307) {
        std::string target = "/_peer/fault?mode=" + std::string(mode) +
                             "&status=" + std::to_string(redirectStatus) + "&delay_ms=1200";
        if (!path.empty()) target += "&path=" + std::string(path);
        auto res = client().Post(target, std::string(page), "text/html");
        if (!res || res->status != 204) throw std::runtime_error("could not arm a fault");
    }
    void reset() {
        auto res = client().Post("/_peer/reset");
        if (!res || res->status != 204) throw std::runtime_error("could not reset the instance");
    }
    // Requests that reached the other host of redirects: method, url, headers, bodyBytes.
    nlohmann::json otherHostRequests() { return getJson("/_peer/other"); }
    // What the instance keeps of a function: entrypoint_path, name, verify_jwt, and per file
    // its name and the SHA-256 of its bytes.
    nlohmann::json stored(std::string_view slug) {
        return getJson("/_peer/files?slug=" + std::string(slug));
    }
    nlohmann::json functions() {
        auto res = client().Get("/api/edge-api/v1/projects/default/functions",
                                httplib::Headers{{"apikey", key_}});
        if (!res || res->status != 200) throw std::runtime_error("could not list functions");
        return nlohmann::json::parse(res->body);
    }
    // Deploys straight through the edge API, without the tool, to prepare a case.
    void seed(std::string_view slug,
              const std::vector<std::pair<std::string, std::string>>& files) {
        httplib::MultipartFormDataItems items{
            {"slug", std::string(slug), "", ""},
            {"metadata",
             nlohmann::json{{"entrypoint_path", files.front().first},
                            {"name", std::string(slug)},
                            {"verify_jwt", true}}
                 .dump(),
             "", ""}};
        for (const auto& [name, content] : files) {
            items.push_back({name, content, name, "application/octet-stream"});
        }
        auto res = client().Post(
            "/api/edge-api/v1/projects/default/functions/deploy?slug=" + std::string(slug),
            httplib::Headers{{"apikey", key_}}, items);
        if (!res || (res->status != 200 && res->status != 201)) {
            throw std::runtime_error("could not seed " + std::string(slug));
        }
    }

  private:
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(30);
        return c;
    }
    nlohmann::json getJson(const std::string& path) {
        auto res = client().Get(path);
        if (!res || res->status != 200) throw std::runtime_error("control request failed: " + path);
        return nlohmann::json::parse(res->body);
    }
    void stop() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
        if (pid_ > 0) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            int st;
            while (::waitpid(pid_, &st, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &st, 0);
                    break;
                }
                ::usleep(10000);
            }
            pid_ = -1;
        }
        if (stdout_ >= 0) ::close(stdout_);
        stdout_ = -1;
    }

    std::string key_;
    std::string url_;
    int port_ = 0;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

// Whether the program asks for a dynamic loader (a PT_INTERP entry); the static Linux programs
// do not. The programs are 64-bit ELF files of the machine's own byte order.
inline bool needsLoader(const fs::path& program) {
    std::ifstream f(program, std::ios::binary);
    Elf64_Ehdr eh{};
    if (!f.read(reinterpret_cast<char*>(&eh), sizeof eh)) return true;
    for (int i = 0; i < eh.e_phnum; ++i) {
        // The entry's type is its first field, read on its own: resolv.h, which cpp-httplib
        // brings in, defines p_type as a macro.
        std::uint32_t type = 0;
        f.seekg(static_cast<std::streamoff>(eh.e_phoff + i * eh.e_phentsize));
        if (!f.read(reinterpret_cast<char*>(&type), sizeof type)) return true;
        if (type == PT_INTERP) return true;
    }
    return false;
}

// Every file below `dir` by its slash-separated relative path, and every directory as its path
// with a trailing slash, so a leftover empty directory shows up too.
inline std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(dir)) return tree;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).generic_string();
        if (e.is_directory()) {
            tree[rel + "/"] = "";
        } else {
            std::ifstream f(e.path(), std::ios::binary);
            std::ostringstream s;
            s << f.rdbuf();
            tree[rel] = s.str();
        }
    }
    return tree;
}

inline void writeTree(const fs::path& dir, const std::map<std::string, std::string>& files) {
    for (const auto& [rel, content] : files) {
        fs::path p = dir / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
}

inline std::string sha256Hex(std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

// Replaces each {NAME} of `vars` in `text`.
inline std::string fill(std::string text, const std::map<std::string, std::string>& vars) {
    for (const auto& [name, value] : vars) {
        std::string token = "{" + name + "}";
        for (size_t at = 0; (at = text.find(token, at)) != std::string::npos; at += value.size()) {
            text.replace(at, token.size(), value);
        }
    }
    return text;
}

// Compares output with a pattern line by line. A pattern line ending in "…" matches any line
// that begins with the text before it (the tail of such lines is a library's wording, such as
// the reason of a connection failure); a pattern line that is just "…" at the end matches
// whatever lines remain.
inline ::testing::AssertionResult matchesLines(const std::string& actual,
                                               const std::string& pattern) {
    static constexpr std::string_view kAny = "…";
    auto split = [](const std::string& s) {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1) {
            lines.push_back(s.substr(start, nl - start));
        }
        lines.push_back(s.substr(start));  // the text after the last line feed ("" normally)
        return lines;
    };
    auto got = split(actual);
    auto want = split(pattern);
    for (size_t i = 0; i < want.size(); ++i) {
        const std::string& w = want[i];
        if (w == kAny && i + 2 >= want.size()) return ::testing::AssertionSuccess();
        if (i >= got.size()) {
            return ::testing::AssertionFailure()
                   << "output ends before line " << i + 1 << " \"" << w << "\"\nwhole output:\n"
                   << actual;
        }
        bool ok = w.size() >= kAny.size() && w.ends_with(kAny)
                      ? got[i].starts_with(w.substr(0, w.size() - kAny.size()))
                      : got[i] == w;
        if (!ok) {
            return ::testing::AssertionFailure()
                   << "line " << i + 1 << " is \"" << got[i] << "\"\n      wanted \"" << w
                   << "\"\nwhole output:\n"
                   << actual;
        }
    }
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << "output has more lines than wanted:\n" << actual;
    }
    return ::testing::AssertionSuccess();
}

// Runs the built binary the way an operator would: its own process, only the environment a
// shell would pass on (PATH and HOME, so Deno finds itself and its cache), and TMPDIR pointing
// at a directory of its own that must be empty again afterwards.
class Tool {
  public:
    Output operator()(const std::vector<std::string>& args, const fs::path& cwd,
                      const Env& extra = {}) const {
        Env env = extra;
        for (const char* name : {"PATH", "HOME", "DENO_DIR", "XDG_CACHE_HOME", "LANG"}) {
            if (const char* v = std::getenv(name)) env.emplace(name, v);
        }
        env["TMPDIR"] = tmp_.path().string();
        std::vector<std::string> argv{ew::test::programPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        Output result = run(argv, env, cwd);
        auto left = snapshot(tmp_.path());
        EXPECT_TRUE(left.empty()) << "left behind in TMPDIR: " << left.begin()->first;
        for (const auto& e : fs::directory_iterator(tmp_.path())) fs::remove_all(e.path());
        return result;
    }

  private:
    ew::test::TempDir tmp_;
};

}  // namespace ew::e2e

#endif  // _WIN32
