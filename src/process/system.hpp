#pragma once
// What the process module shares between its parts: the calls each system makes its own way
// (defined in posix.cpp and windows.cpp, of which CMake builds the one for the system) and the
// wording of a failed lookup, which both systems use.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace ew::process::system {

// "exec: \"<name>\": <reason>", how every lookPath failure begins.
// fixed text
inline std::string execError(std::string_view name, std::string_view reason) {
    std::string text = "exec: \"";
    text.append(name).append("\": ").append(reason);
    return text;
}

// Creates `p` for our user alone: true when made, false when the name is taken.
Result<bool> makePrivateDirectory(const std::filesystem::path& p);

// Creates `p` as a new file that only its owner may read and write, not inherited by children:
// its descriptor, or -1 when the name is taken.
Result<int> openNewFile(const std::filesystem::path& p);

// Closes a descriptor openNewFile gave; a failure is not reported because nothing could be
// done about it.
void closeFile(int fd);

#ifdef _WIN32
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);
#endif

}  // namespace ew::process::system
