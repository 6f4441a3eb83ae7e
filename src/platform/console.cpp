#include "platform/console.hpp"

#include <ios>
#include <iostream>

#ifndef _WIN32
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#ifdef _WIN32
// windows.h first: the other system headers rely on its definitions.
#include <windows.h>

#include "base/utf16.hpp"
#include "base/utf8.hpp"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <stdio.h>

#include <streambuf>
#endif

namespace ew::platform {

#ifdef _WIN32
namespace {

// A real console shows UTF-16. Bytes written through the C library are converted one write at
// a time, so a character split between two writes comes out as two wrong ones; this buffer
// hands the console whole characters only.
class ConsoleBuf : public std::streambuf {
  public:
    explicit ConsoleBuf(HANDLE console) : console_(console) {}

  protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            pending_.push_back(traits_type::to_char_type(c));
            if (pending_.size() >= kChunk) writeWhole();
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<size_t>(n));
        if (pending_.size() >= kChunk) writeWhole();
        return n;
    }
    int sync() override {
        writeWhole();
        return 0;
    }

  private:
    static constexpr size_t kChunk = 8192;

    void writeWhole() {
        const size_t end = utf8::wholePrefix(pending_);
        if (end == 0) return;
        const std::wstring wide =
            utf16::fromUtf8<wchar_t>(std::string_view(pending_).substr(0, end));
        DWORD written = 0;
        WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        pending_.erase(0, end);
    }

    HANDLE console_;
    std::string pending_;
};

// Gives `stream` a console buffer when `id` is a real console; pipes and files keep the bytes.
void useConsoleBuffer(std::ostream& stream, DWORD id) {
    HANDLE h = GetStdHandle(id);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || h == nullptr || !GetConsoleMode(h, &mode)) return;
    static ConsoleBuf out(GetStdHandle(STD_OUTPUT_HANDLE));
    static ConsoleBuf err(GetStdHandle(STD_ERROR_HANDLE));
    stream.rdbuf(id == STD_OUTPUT_HANDLE ? &out : &err);
}

}  // namespace
#endif

void prepareConsole() {
    std::ios::sync_with_stdio(false);
#ifdef _WIN32
    // Output is UTF-8 with bare line feeds, the same bytes as on every other system.
    SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    useConsoleBuffer(std::cout, STD_OUTPUT_HANDLE);
    useConsoleBuffer(std::cerr, STD_ERROR_HANDLE);
#endif
}

bool stderrIsTerminal() {
#ifdef _WIN32
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

bool stdoutIsTerminal() {
#ifdef _WIN32
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
    return ::isatty(STDOUT_FILENO) == 1;
#endif
}

std::size_t stderrColumns() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
#endif
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    // argv holds the arguments in the ANSI code page; the wide command line has them whole.
    int n = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n); wide != nullptr) {
        for (int i = 1; i < n; ++i) args.push_back(utf16::toUtf8(std::wstring_view(wide[i])));
        LocalFree(wide);
        return args;
    }
#endif
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

}  // namespace ew::platform
