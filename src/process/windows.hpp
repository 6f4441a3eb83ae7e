#pragma once
// The Windows side of the process module, used by process.cpp only.
#ifdef _WIN32

#include <filesystem>
#include <string>
#include <string_view>

#include "process/process.hpp"

namespace ew::process::win {

Result<std::filesystem::path> lookPath(std::string_view name, const Env& env,
                                       const std::filesystem::path& cwd);
Result<Outcome> run(const Command& command, std::string_view input);
std::filesystem::path tempDir(const Env& env);

// Creates `p` with an access list that admits our own user alone, whatever the parent folder
// grants: true when made, false when the name is taken.
Result<bool> makePrivateDirectory(const std::filesystem::path& p);

// Creates `p` as a new file for reading and writing, not inherited by children: its
// descriptor, or -1 when the name is taken.
Result<int> openNewFile(const std::filesystem::path& p);

// The command line that makes a program's C runtime see exactly these arguments.
std::wstring commandLine(const std::vector<std::wstring>& args);

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

}  // namespace ew::process::win

#endif
