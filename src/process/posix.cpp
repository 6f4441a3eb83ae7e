// The POSIX side of the process module: PATH lookup, children started with posix_spawn and fed
// through a poll-driven pump, and the calls behind the temporary files.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/text.hpp"
#include "process/process.hpp"
#include "process/registry.hpp"
#include "process/system.hpp"

extern char** environ;  // NOLINT

namespace ew::process {
namespace fs = std::filesystem;
using system::execError;

namespace {

// fixed text
std::string chdirError(const std::string& program, const fs::path& dir, int err) {
    return "start " + program + ": chdir " + dir.string() + ": " + errnoText(err);
}

bool enterable(const fs::path& dir) {
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir.c_str(), X_OK) == 0;
}

bool isExecutableFile(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::access(p.c_str(), X_OK) == 0;
}

// A descriptor that closes itself.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

// fixed text
Result<Pipe> makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Error("pipe: " + errnoText(errno));
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end this whole process.
// The signal is blocked for the calling thread while the child is fed, and one raised by our
// own write is taken back before the old mask returns.
class SigpipeGuard {
  public:
    SigpipeGuard() {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSet_, &old_);
    }
    ~SigpipeGuard() {
        if (raised_ && !wasPending_) {
            struct timespec zero {};
            while (sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    void raised() { raised_ = true; }

  private:
    sigset_t pipeSet_{}, old_{};
    bool wasPending_ = false, raised_ = false;
};

// Frees what posix_spawn's attribute objects hold on every way out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Moves data between the three pipes until input is written (or refused) and both outputs
// reached their end. Returns the first failure to collect an output; standard output past its
// cap ends the child there.
// fixed text: its errors
Status pump(Fd& in, Fd& out, Fd& err, std::string_view input, const Command& command, pid_t child,
            Outcome& outcome) {
    if (input.empty()) in.reset();
    if (in) ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);
    SigpipeGuard guard;
    std::size_t written = 0;
    char buf[65536];
    while (in || out || err) {
        pollfd fds[3];
        Fd* owners[3];
        nfds_t n = 0;
        if (in) {
            fds[n] = {in.get(), POLLOUT, 0};
            owners[n++] = &in;
        }
        if (out) {
            fds[n] = {out.get(), POLLIN, 0};
            owners[n++] = &out;
        }
        if (err) {
            fds[n] = {err.get(), POLLIN, 0};
            owners[n++] = &err;
        }
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            return Error("poll: " + errnoText(errno));
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            Fd& fd = *owners[i];
            if (&fd == &in) {
                ssize_t w = ::write(fd.get(), input.data() + written,
                                    std::min<std::size_t>(input.size() - written, sizeof buf));
                if (w > 0) {
                    written += static_cast<std::size_t>(w);
                    if (written == input.size()) fd.reset();
                } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                    // The child closed its input early (EPIPE) or the pipe broke: whatever it
                    // did not take is no concern of ours, only its exit status is.
                    if (errno == EPIPE) guard.raised();
                    fd.reset();
                }
                continue;
            }
            const bool isOut = &fd == &out;
            std::string& sink = isOut ? outcome.out : outcome.err;
            const std::size_t cap = isOut ? command.maxOutput : command.maxErrorOutput;
            ssize_t r = ::read(fd.get(), buf, sizeof buf);
            if (r > 0) {
                const auto got = static_cast<std::size_t>(r);
                if (got > cap - sink.size()) {
                    if (isOut) {
                        ::kill(child, SIGKILL);
                        return Error("standard output exceeds " + std::to_string(cap) + " bytes");
                    }
                    outcome.errTruncated = true;
                }
                sink.append(buf, std::min(got, cap - sink.size()));
            } else if (r == 0) {
                fd.reset();
            } else if (errno != EAGAIN && errno != EINTR) {
                return Error(std::string(&fd == &out ? "read stdout: " : "read stderr: ") +
                             errnoText(errno));
            }
        }
    }
    return Ok{};
}

}  // namespace

// fixed text
std::string Outcome::describe() const {
    if (exitCode >= 0) return "exit status " + std::to_string(exitCode);
    const char* name = ::strsignal(signal);
    return "signal: " + std::string(name != nullptr ? name : std::to_string(signal));
}

// fixed text: its errors
Result<fs::path> lookPath(std::string_view name, const Env& env, const fs::path& cwd) {
    const std::string path = env.value("PATH");
    // An empty PATH names no directory at all, not the current one.
    std::size_t start = path.empty() ? 1 : 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) dir.assign(1, '.');
        fs::path candidate = fs::path(dir) / name;
        bool relative = candidate.is_relative();
        fs::path onDisk = relative && !cwd.empty() ? cwd / candidate : candidate;
        if (!isExecutableFile(onDisk)) continue;
        if (relative) {
            return Error(execError(name,
                                   "cannot run executable found relative to current "
                                   "directory"));
        }
        return candidate;
    }
    return Error(execError(name, "executable file not found in $PATH"));
}

// fixed text: its errors
Result<Outcome> run(const Command& command, std::string_view input) {
    auto in = makePipe();
    if (!in) return in.error();
    auto out = makePipe();
    if (!out) return out.error();
    auto err = makePipe();
    if (!err) return err.error();

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, in->read.get(), 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out->write.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err->write.get(), 2);
    const std::string program = command.program.string();
    if (!command.cwd.empty()) {
        // Without the action the child would run in our directory instead of its own.
        int rc = posix_spawn_file_actions_addchdir_np(&setup.actions, command.cwd.c_str());
        if (rc != 0) return Error(chdirError(program, command.cwd, rc));
    }
    // The child starts with default signal handling and nothing blocked, whatever the caller
    // had arranged for itself.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argStore;
    argStore.reserve(command.args.size() + 1);
    argStore.push_back(program);
    argStore.insert(argStore.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    std::vector<char*> envp;
    char** envArg = ::environ;
    if (command.env != nullptr) {
        for (const auto& [k, v] : command.env->vars()) envStore.push_back(k + "=" + v);
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
        envArg = envp.data();
    }

    // Started and recorded in one step, so an interruption always finds the child to end.
    auto& registry = detail::Registry::instance();
    auto held = registry.lock();
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envArg);
    if (rc == 0) registry.addChild(pid);
    held.unlock();
    if (rc != 0) {
        // The child enters its directory before it runs the program, and either failure comes
        // back as a bare error number; a directory that cannot be entered is named as the cause.
        if (!command.cwd.empty() && !enterable(command.cwd)) {
            return Error(chdirError(program, command.cwd, rc));
        }
        return Error("start " + program + ": " + errnoText(rc));
    }

    // Only the child may hold these ends, or the outputs would never reach their end.
    in->read.reset();
    out->write.reset();
    err->write.reset();

    Outcome outcome;
    Status collected = pump(in->write, out->read, err->read, input, command, pid, outcome);
    // Whatever happened to the pipes, the child is waited for so it never lingers. It is
    // forgotten before it is reaped: once reaped, its id may name somebody else's process,
    // which the clean-up after an interruption must never end.
    in->write.reset();
    out->read.reset();
    err->read.reset();
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) return Error("wait: " + errnoText(errno));
    }
    held.lock();
    registry.forgetChild(pid);
    held.unlock();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return Error("wait: " + errnoText(errno));
    }
    if (!collected) return collected.error();
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

fs::path tempDir(const Env& env) {
    if (auto v = env.get("TMPDIR"); v && !v->empty()) return fs::path(*v);
    return fs::path("/tmp");
}

void detail::killChild(ChildId child) {
    ::kill(static_cast<pid_t>(child), SIGKILL);
}

namespace system {

// The directory never has more permissions than the final ones, so there is no moment in which
// another user could enter it; the mode is set again in case the umask took some of ours away.
// fixed text: its errors
Result<bool> makePrivateDirectory(const fs::path& p) {
    if (::mkdir(p.c_str(), 0700) != 0) {
        if (errno == EEXIST) return false;
        return Error("mkdir " + p.string() + ": " + errnoText(errno));
    }
    if (::chmod(p.c_str(), 0700) != 0) {
        Error failed("chmod " + p.string() + ": " + errnoText(errno));
        ::rmdir(p.c_str());
        return failed;
    }
    return true;
}

// fixed text
Result<int> openNewFile(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno == EEXIST) return -1;
    return Error("open " + p.string() + ": " + errnoText(errno));
}

void closeFile(int fd) {
    ::close(fd);
}

}  // namespace system

}  // namespace ew::process
