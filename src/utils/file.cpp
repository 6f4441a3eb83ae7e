#include "utils/file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "utils/utils.hpp"

namespace ew::utils {
namespace fs = std::filesystem;

namespace {

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

std::string describe(std::string_view op, std::string_view shown, std::string_view reason) {
    std::string text;
    text.append(op).append(" ").append(shown).append(": ").append(reason);
    return text;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

FileHandle openForReading(const fs::path& path) {
#ifdef _WIN32
    return FileHandle(_wfopen(path.c_str(), L"rb"));
#else
    return FileHandle(std::fopen(path.c_str(), "rb"));
#endif
}

// The extension of a walk path: from the last full stop to the end, unless a separator comes
// after that full stop.
std::string_view extension(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        char c = path[i - 1];
        if (c == '.') return path.substr(i - 1);
        if (isSeparator(c)) break;
    }
    return {};
}

bool deployable(std::string_view walkPath) {
    auto ext = extension(walkPath);
    return ext == ".ts" || ext == ".js" || ext == ".json";
}

void warn(const Io& io, std::string_view text) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    io.err << stamp << text << '\n';
}

// The names inside a directory, in byte order.
Result<std::vector<std::string>> listDirectory(const fs::path& path, std::string_view shown) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return Error(describe("open", shown, systemErrorText(ec)));
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        names.push_back(pathToUtf8(it->path().filename()));
    }
    // A listing that breaks off half way must not pass for a complete one.
    if (ec) return Error(describe("readdirent", shown, systemErrorText(ec)));
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string cleanPath(std::string_view path) {
    std::string prefix;
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == ':') {
        prefix = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
#endif
    if (path.empty()) return prefix + ".";
    const bool rooted = isSeparator(path[0]);
    std::string out;
    out.reserve(path.size());
    size_t dotdot = 0;  // where a ".." can no longer be backed over
    if (rooted) {
        out.push_back(kPathSeparator);
        dotdot = 1;
    }
    size_t r = 0;
    const size_t n = path.size();
    while (r < n) {
        if (isSeparator(path[r])) {
            ++r;
        } else if (path[r] == '.' && (r + 1 == n || isSeparator(path[r + 1]))) {
            ++r;
        } else if (path[r] == '.' && path[r + 1] == '.' &&
                   (r + 2 == n || isSeparator(path[r + 2]))) {
            r += 2;
            if (out.size() > dotdot) {
                out.pop_back();
                while (out.size() > dotdot && !isSeparator(out.back())) out.pop_back();
                if (out.size() > dotdot && isSeparator(out.back())) out.pop_back();
            } else if (!rooted) {
                if (!out.empty()) out.push_back(kPathSeparator);
                out.append("..");
                dotdot = out.size();
            }
        } else {
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) {
                out.push_back(kPathSeparator);
            }
            for (; r < n && !isSeparator(path[r]); ++r) out.push_back(path[r]);
        }
    }
    if (out.empty()) out = ".";
    return prefix + out;
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
    std::string joined;
    bool any = false;
    for (auto e : elements) {
        if (e.empty()) continue;
        if (any) joined.push_back(kPathSeparator);
        joined.append(e);
        any = true;
    }
    return any ? cleanPath(joined) : std::string();
}

Result<std::string> relativePath(std::string_view basePath, std::string_view targetPath) {
    std::string base = cleanPath(basePath);
    std::string target = cleanPath(targetPath);
    if (target == base) return std::string(".");
    if (base == ".") base.clear();
    const bool baseRooted = !base.empty() && isSeparator(base[0]);
    const bool targetRooted = !target.empty() && isSeparator(target[0]);
    auto cannot = [&] {
        return Error("Rel: can't make " + std::string(targetPath) + " relative to " +
                     std::string(basePath));
    };
    if (baseRooted != targetRooted) return cannot();

    // Skip the leading elements that both share.
    size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
    const size_t bl = base.size(), tl = target.size();
    while (true) {
        while (bi < bl && !isSeparator(base[bi])) ++bi;
        while (ti < tl && !isSeparator(target[ti])) ++ti;
        if (std::string_view(target).substr(t0, ti - t0) !=
            std::string_view(base).substr(b0, bi - b0)) {
            break;
        }
        if (bi < bl) ++bi;
        if (ti < tl) ++ti;
        b0 = bi;
        t0 = ti;
        if (b0 >= bl && t0 >= tl) break;
    }
    if (std::string_view(base).substr(b0, bi - b0) == "..") return cannot();
    if (b0 != bl) {
        std::string out = "..";
        for (size_t i = b0; i < bl; ++i) {
            if (isSeparator(base[i])) {
                out.push_back(kPathSeparator);
                out.append("..");
            }
        }
        if (t0 != tl) {
            out.push_back(kPathSeparator);
            out.append(target, t0);
        }
        return out;
    }
    return target.substr(t0);
}

fs::path pathFromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string pathToUtf8(const fs::path& path) {
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

std::string systemErrorText(const std::error_code& ec) {
    // The portable condition's wording where there is one, so that a missing file reads the
    // same on every system.
    std::string text = ec.default_error_condition().message();
    while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    // "No such file" reads as "no such file"; an acronym such as "I/O" stays as it is.
    if (text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

Result<std::string> readWholeFile(const fs::path& path, std::string_view shown, FileKinds kinds) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    if (ec) return Error(describe("open", shown, systemErrorText(ec)));
    if (fs::is_directory(st)) return Error(describe("read", shown, "is a directory"));
    if (kinds == FileKinds::RegularOnly && !fs::is_regular_file(st)) {
        return Error(describe("open", shown, "not a regular file"));
    }

    FileHandle file = openForReading(path);
    if (!file) {
        return Error(describe("open", shown, systemErrorText({errno, std::generic_category()})));
    }
    std::string content;
    if (fs::is_regular_file(st)) {
        auto size = fs::file_size(path, ec);
        if (!ec) content.resize(static_cast<size_t>(size));
    }
    size_t got = std::fread(content.data(), 1, content.size(), file.get());
    content.resize(got);
    // The file may have grown since its size was taken; read on to its real end.
    char chunk[64 * 1024];
    while (!std::ferror(file.get()) && !std::feof(file.get())) {
        size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        content.append(chunk, n);
    }
    if (std::ferror(file.get())) {
        return Error(describe("read", shown, systemErrorText({errno, std::generic_category()})));
    }
    return content;
}

std::string_view baseName(std::string_view name) {
    auto isSlash = [](char c) { return c == '/' || c == '\\'; };
    while (!name.empty() && isSlash(name.back())) name.remove_suffix(1);
    auto pos = name.find_last_of("/\\");
    return pos == std::string_view::npos ? name : name.substr(pos + 1);
}

Result<std::vector<model::FileItem>> loadFiles(const std::string& dir, const Io& io) {
    const fs::path root = io.resolve(pathFromUtf8(dir));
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
                    Error(describe("stat", dir, systemErrorText(ec))));
    }
    if (!fs::is_directory(st)) return Error(dir + " is not a directory");

    std::vector<model::FileItem> files;
    // Entries still to visit, the next one at the back, so the walk stays depth-first and
    // pre-order without recursing once per level of the tree.
    std::vector<std::string> pending{dir};
    while (!pending.empty()) {
        std::string walkPath = std::move(pending.back());
        pending.pop_back();
        const fs::path onDisk = io.resolve(pathFromUtf8(walkPath));

        // Links are examined as themselves: a linked directory is a file entry, not entered.
        auto entry = fs::symlink_status(onDisk, ec);
        if (ec) {
            return wrap("failed to traverse directory",
                        Error(describe("lstat", walkPath, systemErrorText(ec))));
        }
        if (fs::is_directory(entry)) {
            auto names = listDirectory(onDisk, walkPath);
            if (!names) return wrap("failed to traverse directory", names.error());
            for (auto it = names->rbegin(); it != names->rend(); ++it) {
                pending.push_back(joinPath({walkPath, *it}));
            }
            continue;
        }
        if (!deployable(walkPath)) continue;

        auto content = readWholeFile(onDisk, walkPath);
        if (!content) {
            warn(io, "Warning: failed to read file " + walkPath + ": " + content.error().text());
            continue;
        }
        auto rel = relativePath(dir, walkPath);
        if (!rel) {
            warn(io, "Warning: failed to calculate relative path " + walkPath + ": " +
                         rel.error().text());
            continue;
        }
        std::string name = std::move(*rel);
        if constexpr (kPathSeparator != '/')
            std::replace(name.begin(), name.end(), kPathSeparator, '/');
        files.push_back(model::FileItem{std::move(name), std::move(*content)});
    }

    if (files.empty()) {
        return Error("no deployable files (.ts, .js, .json) found in directory " + dir);
    }
    return files;
}

}  // namespace ew::utils
