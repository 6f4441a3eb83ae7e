#include "platform/console.hpp"

#include <ios>
#include <iostream>

#ifdef _WIN32
// windows.h first: the other system headers rely on its definitions.
#include <windows.h>

#include "platform/wide.hpp"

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

    // The length of `s` without a character that is still incomplete at its end.
    static size_t wholePrefix(const std::string& s) {
        size_t i = s.size();
        while (i > 0 && s.size() - i < 3 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) {
            --i;
        }
        if (i == 0) return s.size();
        auto lead = static_cast<unsigned char>(s[i - 1]);
        size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        return s.size() - (i - 1) >= need ? s.size() : i - 1;
    }

    void writeWhole() {
        size_t end = wholePrefix(pending_);
        if (end == 0) return;
        int n = MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(end), nullptr, 0);
        std::wstring wide(static_cast<size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(end), wide.data(), n);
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

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    // argv holds the arguments in the ANSI code page; the wide command line has them whole.
    int n = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n); wide != nullptr) {
        for (int i = 1; i < n; ++i) args.push_back(toUtf8(wide[i]));
        LocalFree(wide);
        return args;
    }
#endif
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

}  // namespace ew::platform
