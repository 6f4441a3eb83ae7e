#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.hpp"

// Lexical path helpers and whole-file reading shared by the source file collection, the deploy
// command and the secrets file reader. Paths are UTF-8 text; separators are the system's.
namespace ew::utils {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The shortest path naming the same file by lexical processing alone: repeated separators
// collapsed, "." elements dropped, "name/.." pairs removed, ".." at a root dropped; "." when
// nothing is left.
std::string cleanPath(std::string_view path);

// The non-empty elements joined with the system separator, then cleaned; "" when all are empty.
std::string joinPath(std::initializer_list<std::string_view> elements);

// `target` relative to `base`, lexically (both cleaned first); an error when one is rooted and
// the other not, or when `base` climbs out of what `target` shares with it.
Result<std::string> relativePath(std::string_view base, std::string_view target);

std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path& path);

// A system error as lower-case text ("no such file or directory").
std::string systemErrorText(const std::error_code& ec);

enum class FileKinds {
    // Anything that is not a regular file once links are followed is refused before it is
    // opened, so a FIFO or a device met in a directory tree cannot block or flood the reader.
    RegularOnly,
    // Pipes and devices are read to their end as well (a file the user names, such as <(cmd)).
    Any,
};

// The whole file at `path`; a directory is always refused. Error texts name the file as `shown`
// ("open <shown>: <reason>").
Result<std::string> readWholeFile(const std::filesystem::path& path, std::string_view shown,
                                  FileKinds kinds = FileKinds::RegularOnly);

}  // namespace ew::utils
