#pragma once
// The source files of a function for a deploy: collected from disk, and the one it starts from.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"
#include "model/model.hpp"

namespace ew::utils {

// Collects the .ts, .js and .json files below `dir` in walk order. `dir` may be a link to a
// directory; below it, links to files are read and links to directories are not entered.
// Warnings go to io.err.
Result<std::vector<model::FileItem>> loadFiles(const std::string& dir, const Io& io);

// The part of a name after its last slash or backslash, trailing separators ignored.
std::string_view baseName(std::string_view name);

// loadFiles() without reading the contents: each file's name, where it is and its size, its
// content left on disk until an upload reads it. A file that cannot be opened is warned about
// and left out, as loadFiles leaves it out.
Result<std::vector<model::FileOnDisk>> listFiles(const std::string& dir, const Io& io);

// The module a function starts from: the index.ts nearest the top of the tree (fewest
// separators in its name, counted as baseName counts them), the earliest among equally near
// ones; `nameAt` gives the name of each of the `count` files. Nothing when no file is called
// index.ts.
std::optional<std::size_t> entrypointIndex(
    std::size_t count, const std::function<std::string_view(std::size_t)>& nameAt);

// The entrypoint (see entrypointIndex) among files that have names.
template <class File>
const File* findEntrypoint(const std::vector<File>& files) {
    auto i = entrypointIndex(files.size(),
                             [&](std::size_t k) -> std::string_view { return files[k].name; });
    return i ? &files[*i] : nullptr;
}

}  // namespace ew::utils
