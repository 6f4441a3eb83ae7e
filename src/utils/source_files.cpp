#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/clock.hpp"
#include "files/path.hpp"
#include "files/read_write.hpp"
#include "files/reader.hpp"
#include "utils/source_files.hpp"

namespace ew::utils {
namespace fs = std::filesystem;

namespace {

// The extension of a walk path: from the last full stop to the end, unless a separator comes
// after that full stop.
std::string_view extension(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        char c = path[i - 1];
        if (c == '.') return path.substr(i - 1);
        if (files::isSeparator(c)) break;
    }
    return {};
}

bool deployable(std::string_view walkPath) {
    auto ext = extension(walkPath);
    return ext == ".ts" || ext == ".js" || ext == ".json";
}

// Names may come spelled by either system, so both slashes separate their parts.
bool isNameSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string_view withoutTrailingSeparators(std::string_view name) {
    while (!name.empty() && isNameSeparator(name.back())) name.remove_suffix(1);
    return name;
}

// fixed text: every warning goes out stamped this way
void warn(const Io& io, std::string_view text) {
    io.err << logStamp() << text << '\n';
}

}  // namespace

std::string_view baseName(std::string_view name) {
    name = withoutTrailingSeparators(name);
    auto pos = name.find_last_of("/\\");
    return pos == std::string_view::npos ? name : name.substr(pos + 1);
}

std::optional<std::size_t> entrypointIndex(
    std::size_t count, const std::function<std::string_view(std::size_t)>& nameAt) {
    std::optional<std::size_t> best;
    std::size_t bestDepth = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (baseName(nameAt(i)) != "index.ts") continue;
        const std::string_view name = withoutTrailingSeparators(nameAt(i));
        const auto depth =
            static_cast<std::size_t>(std::count_if(name.begin(), name.end(), isNameSeparator));
        // Strictly nearer only, so the first of equally near ones stays.
        if (!best || depth < bestDepth) {
            best = i;
            bestDepth = depth;
        }
    }
    return best;
}

namespace {

// Walks the deployable files below `dir` in walk order, handing `take` each one's walk path, its
// path on disk and its name relative to `dir`, with "/" between the parts. `take` warns about a
// file it cannot use and leaves it out.
// fixed text: every error and warning below
template <class Take>
Status walkDeployable(const std::string& dir, const Io& io, Take take) {
    const fs::path root = files::systemPath(dir, io.cwd);
    // An empty path names nothing, though the file system would take it for the working
    // directory once resolved.
    std::error_code ec;
    fs::file_status st;
    if (dir.empty()) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    } else {
        st = fs::status(root, ec);
    }
    if (ec) {
        return wrap("directory does not exist or is not accessible",
                    files::fileError("stat", dir, files::systemErrorText(ec)));
    }
    if (!fs::is_directory(st)) return Error(dir + " is not a directory");

    // Entries still to visit, the next one at the back, so the walk stays depth-first and
    // pre-order without recursing once per level of the tree.
    std::vector<std::string> pending{dir};
    // The folder asked for counts as what its link leads to, as it would when spelled with a
    // trailing slash; below it, links are examined as themselves: a linked directory is a file
    // entry, not entered, so a link cannot lead the walk in circles.
    bool top = true;
    while (!pending.empty()) {
        std::string walkPath = std::move(pending.back());
        pending.pop_back();
        const fs::path onDisk = files::systemPath(walkPath, io.cwd);

        auto entry = top ? st : fs::symlink_status(onDisk, ec);
        top = false;
        if (ec) {
            return wrap("failed to traverse directory",
                        files::fileError("lstat", walkPath, files::systemErrorText(ec)));
        }
        if (fs::is_directory(entry)) {
            auto names = files::listDirectory(onDisk, walkPath);
            if (!names) return wrap("failed to traverse directory", names.error());
            for (auto it = names->rbegin(); it != names->rend(); ++it) {
                pending.push_back(files::joinPath({walkPath, *it}));
            }
            continue;
        }
        if (!deployable(walkPath)) continue;
        take(walkPath, onDisk, [&]() -> std::optional<std::string> {
            auto rel = files::relativePath(dir, walkPath);
            if (!rel) {
                warn(io, "Warning: failed to calculate relative path " + walkPath + ": " +
                             rel.error().text());
                return std::nullopt;
            }
            std::string name = std::move(*rel);
            if constexpr (files::kSeparator != '/')
                std::replace(name.begin(), name.end(), files::kSeparator, '/');
            return name;
        });
    }
    return Ok{};
}

// fixed text
Error noDeployableFiles(const std::string& dir) {
    return Error("no deployable files (.ts, .js, .json) found in directory " + dir);
}

}  // namespace

// fixed text: its warnings
Result<std::vector<model::FileItem>> loadFiles(const std::string& dir, const Io& io) {
    std::vector<model::FileItem> files;
    Status walked = walkDeployable(
        dir, io, [&](const std::string& walkPath, const fs::path& onDisk, auto nameOf) {
            auto content = files::readWholeFile(onDisk, walkPath);
            if (!content) {
                warn(io,
                     "Warning: failed to read file " + walkPath + ": " + content.error().text());
                return;
            }
            auto name = nameOf();
            if (name) files.push_back(model::FileItem{std::move(*name), std::move(*content)});
        });
    if (!walked) return walked.error();
    if (files.empty()) return noDeployableFiles(dir);
    return files;
}

// fixed text: its warnings
Result<std::vector<model::FileOnDisk>> listFiles(const std::string& dir, const Io& io) {
    std::vector<model::FileOnDisk> files;
    Status walked = walkDeployable(
        dir, io, [&](const std::string& walkPath, const fs::path& onDisk, auto nameOf) {
            // Opened as a whole read would open it, so a file that could not be read is left
            // out with the same warning now rather than failing the upload later.
            auto reader = files::FileReader::open(onDisk, walkPath);
            auto size = reader ? reader->size() : Result<std::uint64_t>(reader.error());
            if (!size) {
                warn(io, "Warning: failed to read file " + walkPath + ": " + size.error().text());
                return;
            }
            auto name = nameOf();
            if (name) files.push_back({std::move(*name), onDisk, walkPath, 0, *size, *size});
        });
    if (!walked) return walked.error();
    if (files.empty()) return noDeployableFiles(dir);
    return files;
}

}  // namespace ew::utils
