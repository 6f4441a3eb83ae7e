#pragma once
// Paths as text: cleaning, joining, relative paths and containment, all decided by the text
// alone, with nothing looked up on disk. Paths are UTF-8; the separators are the system's
// (on Windows both "\" and "/" are read, and "\" is written).

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace ew::files {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

bool isSeparator(char c);

// A path taken apart and cleaned: repeated separators collapsed, "." elements dropped, each ".."
// taking away the element before it, and a ".." at a root dropped. A ".." is left only at the
// start of a relative path.
struct PathParts {
    // What the path is on before its first directory, with "\" separators: empty on POSIX
    // systems; on Windows a drive ("C:"), a share ("\\server\share") or a device path
    // ("\\?\C:", "\\?\UNC\server\share", "\\.\pipe").
    std::string volume;
    bool rooted = false;  // starts at the root of its volume
    // Views into the text that was split, which must outlive them: a walk over a large tree
    // splits a path per file, and copies of every element would be heap churn between the
    // contents it reads.
    std::vector<std::string_view> elements;
};

PathParts splitPath(std::string_view path);

// The text of `parts`, or of its first `count` elements: "." for an empty relative path ("C:."
// on a drive).
std::string renderPath(const PathParts& parts);
std::string renderPath(const PathParts& parts, std::size_t count);

// The shortest path naming the same file by lexical processing alone (see PathParts).
std::string cleanPath(std::string_view path);

// The non-empty elements joined with the separator, then cleaned; "" when all are empty. A
// later element never starts over at a root: joining "out" and "/a.ts" gives "out/a.ts".
std::string joinPath(std::initializer_list<std::string_view> elements);

// The directory holding what `path` names (both cleaned): "." for a single relative element.
std::string parentPath(std::string_view path);

// `target` relative to `base`, lexically (both cleaned first); an error when they lie on
// different volumes, when one is rooted and the other not, or when `base` climbs out of what
// `target` shares with it.
Result<std::string> relativePath(std::string_view base, std::string_view target);

// Whether `target` names something strictly below `dir`, lexically (both cleaned first): never
// `dir` itself, nor anything a ".." leads out of it to.
bool isBelow(std::string_view dir, std::string_view target);

// Whether `name` can be one element of a path on every system we run on, so that joining it
// below a folder names something directly in that folder: it cannot be empty, "." or "..", nor
// hold a separator of either kind ("/", "\") or a NUL, which ends a name at the system call.
// The error says which ("cannot hold \"/\"").
Status checkPathElement(std::string_view name);

std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path& path);

// What the file system is handed for a path as the user typed it: a relative one is taken
// below `workDir` (empty: the process's working directory), the others stay as they are.
std::filesystem::path systemPath(std::string_view text, const std::filesystem::path& workDir);

}  // namespace ew::files
