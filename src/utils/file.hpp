#pragma once
// The source files of a function for a deploy: collected from disk, and the one it starts from.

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

// The module a function starts from: the index.ts nearest the top of the tree (fewest
// separators in its name, counted as baseName counts them), the earliest in `files` among
// equally near ones. Nothing when no file is called index.ts.
const model::FileItem* findEntrypoint(const std::vector<model::FileItem>& files);

}  // namespace ew::utils
