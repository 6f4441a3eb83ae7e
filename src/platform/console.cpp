#include "platform/console.hpp"

#include <ios>

#ifdef _WIN32
// windows.h first: the other system headers rely on its definitions.
#include <windows.h>

#include "platform/wide.hpp"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <stdio.h>
#endif

namespace ew::platform {

void prepareConsole() {
    std::ios::sync_with_stdio(false);
#ifdef _WIN32
    // Output is UTF-8 with bare line feeds, the same bytes as on every other system.
    SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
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
