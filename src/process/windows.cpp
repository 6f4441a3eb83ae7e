// The Windows side of the process module: the search with PATHEXT and its refusals, children
// started with CreateProcessW and fed by a thread per pipe, and the calls behind the temporary
// files.
#include <windows.h>
// sddl.h needs the definitions of windows.h.
#include <sddl.h>
// The C runtime's descriptors, for the temporary files.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "base/utf16.hpp"
#include "process/process.hpp"
#include "process/registry.hpp"
#include "process/system.hpp"

namespace ew::process {
namespace fs = std::filesystem;
using system::execError;
using system::narrow;
using system::widen;

namespace system {

std::wstring widen(std::string_view utf8) {
    return utf16::fromUtf8<wchar_t>(utf8);
}

std::string narrow(std::wstring_view wide) {
    return utf16::toUtf8(wide);
}

}  // namespace system

namespace {

// The system's own wording, without the line break it ends with.
// fixed text
std::string systemErrorText(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text(buf != nullptr ? buf : L"", n);
    if (buf != nullptr) LocalFree(buf);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) return "system error " + std::to_string(code);
    return narrow(text);
}

// A kernel handle that closes itself.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    HANDLE* out() {
        reset();
        return &h_;
    }
    void reset() {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = nullptr;
    }

  private:
    HANDLE h_ = nullptr;
};

struct Pipe {
    Handle read, write;
};

// A pipe whose `childEnd` end alone can be inherited.
// fixed text
Result<Pipe> makePipe(bool childReads) {
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Pipe p;
    if (!CreatePipe(p.read.out(), p.write.out(), &sa, 0)) {
        return Error("pipe: " + systemErrorText(GetLastError()));
    }
    HANDLE ours = childReads ? p.write.get() : p.read.get();
    if (!SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0)) {
        return Error("pipe: " + systemErrorText(GetLastError()));
    }
    return p;
}

// Restricts what a child inherits to the handles named here, so pipes that another thread is
// setting up at the same moment never leak into this child and keep it from seeing their end.
class InheritList {
  public:
    explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            return;
        }
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~InheritList() {
        if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

  private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The child's environment as CreateProcessW takes it: "name=value" strings, each ended by a
// null character, the whole ended by one more, sorted by name without regard to case as the
// system expects.
std::wstring environmentBlock(const Env& env) {
    std::vector<std::wstring> entries;
    for (const auto& [k, v] : env.vars()) entries.push_back(widen(k) + L"=" + widen(v));
    auto upper = [](wchar_t c) { return std::towupper(c); };
    std::sort(entries.begin(), entries.end(), [&](const std::wstring& a, const std::wstring& b) {
        std::wstring_view na(a.data(), a.find(L'=', 1));
        std::wstring_view nb(b.data(), b.find(L'=', 1));
        return std::lexicographical_compare(
            na.begin(), na.end(), nb.begin(), nb.end(),
            [&](wchar_t x, wchar_t y) { return upper(x) < upper(y); });
    });
    std::wstring block;
    for (const auto& e : entries) block.append(e).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// Writes all of `input` into the child's standard input, then closes it. A child that stops
// reading early closes its end; the rest of the input is then dropped without complaint.
void feed(Handle& in, std::string_view input) {
    while (!input.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(input.size(), 1 << 16));
        DWORD written = 0;
        if (!WriteFile(in.get(), input.data(), chunk, &written, nullptr)) break;
        input.remove_prefix(written);
    }
    in.reset();
}

// Reads one output of the child to its end, keeping at most `cap` bytes. Past the cap the rest
// is dropped (`overflowed` set), or, when `endChild` is given, the child is ended there and the
// reading fails.
// fixed text
std::optional<std::string> drain(Handle& from, std::string& sink, std::size_t cap, bool& overflowed,
                                 HANDLE endChild) {
    char buf[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from.get(), buf, sizeof buf, &got, nullptr)) {
            DWORD code = GetLastError();
            from.reset();
            if (code == ERROR_BROKEN_PIPE) return std::nullopt;
            return systemErrorText(code);
        }
        if (got == 0) continue;
        if (got > cap - sink.size()) {
            overflowed = true;
            if (endChild != nullptr) {
                TerminateProcess(endChild, 1);
                from.reset();
                return "exceeds " + std::to_string(cap) + " bytes";
            }
        }
        sink.append(buf, std::min<std::size_t>(got, cap - sink.size()));
    }
}

bool isFile(const fs::path& p) {
    DWORD attrs = GetFileAttributesW(p.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// The extensions that make a file name runnable, lower case with their full stop.
std::vector<std::wstring> pathExtensions(const Env& env) {
    std::vector<std::wstring> exts;
    std::wstring list = lower(widen(env.value("PATHEXT")));
    std::size_t start = 0;
    while (start <= list.size() && !list.empty()) {
        std::size_t end = list.find(L';', start);
        if (end == std::wstring::npos) end = list.size();
        std::wstring e = list.substr(start, end - start);
        start = end + 1;
        if (e.empty()) continue;
        if (e.front() != L'.') e.insert(e.begin(), L'.');
        exts.push_back(std::move(e));
    }
    if (exts.empty()) exts = {L".com", L".exe", L".bat", L".cmd"};
    return exts;
}

// `file` itself when its name has an extension already, else the first of `file` plus each
// extension that exists. `base` is where a relative `file` lies.
std::optional<fs::path> findExecutable(const fs::path& file, const fs::path& base,
                                       const std::vector<std::wstring>& exts) {
    auto onDisk = [&](const fs::path& p) { return p.is_absolute() || base.empty() ? p : base / p; };
    if (file.has_extension() && isFile(onDisk(file))) return file;
    for (const auto& e : exts) {
        fs::path candidate = file;
        candidate += e;
        if (isFile(onDisk(candidate))) return candidate;
    }
    return std::nullopt;
}

// The entries of a search path: separated by semicolons, a semicolon inside double quotes
// being part of the entry and the quotes themselves not.
std::vector<std::wstring> splitSearchPath(std::wstring_view list) {
    std::vector<std::wstring> entries;
    std::wstring cur;
    bool quoted = false;
    for (wchar_t c : list) {
        if (c == L'"') {
            quoted = !quoted;
        } else if (c == L';' && !quoted) {
            entries.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    entries.push_back(std::move(cur));
    return entries;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// The command line that makes a program's C runtime see exactly these arguments.
std::wstring commandLine(const std::vector<std::wstring>& args) {
    std::wstring line;
    for (const auto& arg : args) {
        if (!line.empty()) line.push_back(L' ');
        if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line.append(arg);
            continue;
        }
        // Backslashes are literal except before a double quote, where each pair stands for
        // one backslash; the closing quote counts too.
        line.push_back(L'"');
        std::size_t slashes = 0;
        for (wchar_t c : arg) {
            if (c == L'\\') {
                ++slashes;
                continue;
            }
            if (c == L'"') {
                line.append(slashes * 2 + 1, L'\\');
            } else {
                line.append(slashes, L'\\');
            }
            slashes = 0;
            line.push_back(c);
        }
        line.append(slashes * 2, L'\\');
        line.push_back(L'"');
    }
    return line;
}

}  // namespace

// fixed text
std::string Outcome::describe() const {
    // Windows exit codes are unsigned 32-bit numbers (0xC0000005 and the like).
    return "exit status " + std::to_string(static_cast<std::uint32_t>(exitCode));
}

// fixed text: its errors
Result<fs::path> lookPath(std::string_view name, const Env& env, const fs::path& cwd) {
    const auto exts = pathExtensions(env);
    const fs::path file = fs::path(widen(name));
    const std::string refused = execError(name,
                                          "cannot run executable found relative to current "
                                          "directory");

    // A name with a directory part is not searched for.
    if (name.find_first_of(":\\/") != std::string_view::npos) {
        if (auto f = findExecutable(file, cwd, exts)) return *f;
        return Error(execError(name, "file does not exist"));
    }

    // Windows itself looks in the current directory before the search path. A program found
    // there is refused, unless the search path leads to that very file.
    const fs::path here = cwd.empty() ? fs::current_path() : cwd;
    std::optional<fs::path> dotMatch;
    if (!env.get("NoDefaultCurrentDirectoryInExePath")) {
        if (auto f = findExecutable(fs::path(L".") / file, here, exts)) dotMatch = here / *f;
    }

    for (const auto& dir : splitSearchPath(widen(env.value("PATH")))) {
        if (dir.empty()) continue;
        auto f = findExecutable(fs::path(dir) / file, here, exts);
        if (!f) continue;
        if (!f->is_absolute()) return Error(refused);
        if (dotMatch && !sameFile(*dotMatch, *f)) return Error(refused);
        return *f;
    }
    if (dotMatch) return Error(refused);
    return Error(execError(name, "executable file not found in %PATH%"));
}

// fixed text: its errors
Result<Outcome> run(const Command& command, std::string_view input) {
    auto in = makePipe(true);
    if (!in) return in.error();
    auto out = makePipe(false);
    if (!out) return out.error();
    auto err = makePipe(false);
    if (!err) return err.error();

    std::vector<std::wstring> args{command.program.native()};
    for (const auto& a : command.args) args.push_back(widen(a));
    std::wstring line = commandLine(args);
    std::optional<std::wstring> envBlock;
    if (command.env != nullptr) envBlock = environmentBlock(*command.env);

    InheritList inherit({in->read.get(), out->write.get(), err->write.get()});
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in->read.get();
    si.StartupInfo.hStdOutput = out->write.get();
    si.StartupInfo.hStdError = err->write.get();
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (inherit.get() != nullptr) {
        si.lpAttributeList = inherit.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION pi{};
    // Started and recorded in one step, so an interruption always finds the child to end.
    auto& registry = detail::Registry::instance();
    auto held = registry.lock();
    BOOL started =
        CreateProcessW(command.program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                       envBlock ? envBlock->data() : nullptr,
                       command.cwd.empty() ? nullptr : command.cwd.c_str(), &si.StartupInfo, &pi);
    if (!started) {
        return Error("start " + command.program.string() + ": " + systemErrorText(GetLastError()));
    }
    Handle process(pi.hProcess);
    Handle(pi.hThread).reset();
    registry.addChild(reinterpret_cast<detail::ChildId>(process.get()));
    held.unlock();

    // Only the child may hold these ends, or the outputs would never reach their end.
    in->read.reset();
    out->write.reset();
    err->write.reset();

    // Anonymous pipes block, so the input and the error stream get a thread each while this
    // one drains the standard output: none of the three can stall the others.
    Outcome outcome;
    std::optional<std::string> outFailed, errFailed;
    bool outOverflowed = false;
    {
        std::jthread feeder([&] { feed(in->write, input); });
        std::jthread errReader([&] {
            errFailed = drain(err->read, outcome.err, command.maxErrorOutput, outcome.errTruncated,
                              nullptr);
        });
        // A child ended for its output closes its ends of the other pipes as it goes, which
        // lets the other two threads finish.
        outFailed = drain(out->read, outcome.out, command.maxOutput, outOverflowed, process.get());
    }

    WaitForSingleObject(process.get(), INFINITE);
    // Forgotten while the handle is still open, so the clean-up never meets a stale one.
    held.lock();
    registry.forgetChild(reinterpret_cast<detail::ChildId>(process.get()));
    held.unlock();
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) {
        return Error("wait: " + systemErrorText(GetLastError()));
    }
    if (outOverflowed) {
        return Error("standard output exceeds " + std::to_string(command.maxOutput) + " bytes");
    }
    if (outFailed) return Error("read stdout: " + *outFailed);
    if (errFailed) return Error("read stderr: " + *errFailed);
    outcome.exitCode = static_cast<int>(code);
    return outcome;
}

fs::path tempDir(const Env& env) {
    // The order GetTempPathW follows, asked of the environment we were given.
    for (const char* name : {"TMP", "TEMP", "USERPROFILE"}) {
        if (auto v = env.get(name); v && !v->empty()) return fs::path(widen(*v));
    }
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH) return fs::path(L"C:\\Windows\\Temp");
    return fs::path(std::wstring(buf, n));
}

void detail::killChild(ChildId child) {
    TerminateProcess(reinterpret_cast<HANDLE>(child), 1);
}

namespace system {

// fixed text
Result<int> openNewFile(const fs::path& p) {
    // The temporary directory of the user's profile admits its owner only, and the file
    // inherits that.
    int fd = -1;
    errno_t rc =
        ::_wsopen_s(&fd, p.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                    _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (rc == 0) return fd;
    if (rc == EEXIST) return -1;
    return Error("open " + p.string() + ": " + errnoText(rc));
}

void closeFile(int fd) {
    ::_close(fd);
}

// fixed text: its errors
Result<bool> makePrivateDirectory(const fs::path& p) {
    // The access list names the user this process runs as, protected from what the parent
    // folder would pass on.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return Error("mkdir " + p.string() + ": " + systemErrorText(GetLastError()));
    }
    Handle tokenHandle(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buf(size);
    wchar_t* sid = nullptr;
    if (size == 0 || !GetTokenInformation(token, TokenUser, buf.data(), size, &size) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid)) {
        return Error("mkdir " + p.string() + ": " + systemErrorText(GetLastError()));
    }
    std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return Error("mkdir " + p.string() + ": " + systemErrorText(GetLastError()));
    }
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    BOOL made = CreateDirectoryW(p.c_str(), &sa);
    DWORD code = made ? 0 : GetLastError();
    LocalFree(descriptor);
    if (made) return true;
    if (code == ERROR_ALREADY_EXISTS) return false;
    return Error("mkdir " + p.string() + ": " + systemErrorText(code));
}

}  // namespace system

}  // namespace ew::process
