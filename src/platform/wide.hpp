#pragma once
// Windows hands text to programs in UTF-16; the program works in UTF-8.
#ifdef _WIN32

#include <windows.h>

#include <string>

namespace ew::platform {

inline std::string toUtf8(const wchar_t* s) {
    int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

}  // namespace ew::platform

#endif  // _WIN32
