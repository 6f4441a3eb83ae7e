#pragma once
// Whole files and directory trees: reading a file at once, listing a directory, making
// directories with their parents and writing a file whole. Error texts name the operation and
// the path as the user sees it ("open <shown>: <reason>").

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.hpp"

namespace ew::files {

// A system error as lower-case text ("no such file or directory").
std::string systemErrorText(const std::error_code& ec);

// The wording of every file error: "<op> <shown>: <reason>".
Error fileError(std::string_view op, std::string_view shown, std::string_view reason);

enum class FileKinds {
    // Anything that is not a regular file once links are followed is refused before it is
    // opened, so a FIFO or a device met in a directory tree cannot block or flood the reader.
    RegularOnly,
    // Pipes and devices are read to their end as well (a file the user names, such as <(cmd)).
    Any,
};

// The whole file at `path`; a directory is always refused.
Result<std::string> readWholeFile(const std::filesystem::path& path, std::string_view shown,
                                  FileKinds kinds = FileKinds::RegularOnly);

// The names inside a directory, in byte order.
Result<std::vector<std::string>> listDirectory(const std::filesystem::path& path,
                                               std::string_view shown);

// In makeDirs and writeFile, `path` is UTF-8 text as the user sees it, and a relative one is
// taken below `workDir` (empty: the process's working directory).

// Creates the directory `path` and its missing parents with permission bits 0755 (before the
// umask). Errors show the cleaned path as far as it got: "mkdir <shown>: <reason>".
Status makeDirs(std::string_view path, const std::filesystem::path& workDir = {});

// Creates or truncates the file (permission bits 0644 before the umask for a new one) and
// writes `content` whole, bytes as they are.
Status writeFile(std::string_view path, std::string_view content,
                 const std::filesystem::path& workDir = {});

// Writes all of `data` to an open descriptor (a C runtime one on Windows).
Status writeAll(int fd, std::string_view data, std::string_view shown);

}  // namespace ew::files
