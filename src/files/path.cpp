#include "files/path.hpp"

#include <algorithm>

namespace ew::files {
namespace fs = std::filesystem;

namespace {

// Where the element starting at `from` ends: at the next separator or the end of `path`.
std::size_t elementEnd(std::string_view path, std::size_t from) {
    while (from < path.size() && !isSeparator(path[from])) ++from;
    return from;
}

struct Volume {
    std::size_t length = 0;
    bool share = false;  // a network share, whose root is where the volume ends
};

// The volume a path starts with. Only Windows has them: "C:", "\\server\share", and the device
// paths "\\?\C:", "\\?\UNC\server\share", "\\.\pipe" (any separator may be "/").
Volume volumeOf(std::string_view path) {
#ifdef _WIN32
    const std::size_t n = path.size();
    // The system takes any character before a colon for a drive letter.
    if (n >= 2 && path[1] == ':' && !isSeparator(path[0])) return {2, false};
    if (n < 3 || !isSeparator(path[0]) || !isSeparator(path[1]) || isSeparator(path[2])) {
        return {};
    }
    // "\\server" followed by the share's name, if there is one.
    auto share = [&](std::size_t server) {
        std::size_t end = elementEnd(path, server);
        if (end + 1 < n && !isSeparator(path[end + 1])) end = elementEnd(path, end + 1);
        return Volume{end, true};
    };
    const bool device = (path[2] == '?' || path[2] == '.') && n > 3 && isSeparator(path[3]);
    if (!device) return share(2);
    const std::size_t end = elementEnd(path, 4);
    std::string_view first = path.substr(4, end - 4);
    const bool unc = first.size() == 3 && (first[0] == 'U' || first[0] == 'u') &&
                     (first[1] == 'N' || first[1] == 'n') && (first[2] == 'C' || first[2] == 'c');
    if (unc && end + 1 < n && !isSeparator(path[end + 1])) return share(end + 1);
    return {end, false};
#else
    (void)path;
    return {};
#endif
}

// On Windows a relative path whose first element holds a colon at the drive letter's place
// would be read back as a drive; "." in front keeps it relative.
bool looksLikeDrive(std::string_view element) {
    return volumeOf(element).length == 2;
}

}  // namespace

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

PathParts splitPath(std::string_view path) {
    PathParts parts;
    const Volume volume = volumeOf(path);
    parts.volume = path.substr(0, volume.length);
    std::replace_if(parts.volume.begin(), parts.volume.end(), isSeparator, kSeparator);
    path.remove_prefix(volume.length);
    parts.rooted = volume.share || (!path.empty() && isSeparator(path[0]));
    parts.elements.reserve(
        static_cast<std::size_t>(std::count_if(path.begin(), path.end(), isSeparator)) + 1);
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t end = elementEnd(path, i);
        std::string_view element = path.substr(i, end - i);
        i = end + 1;
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            if (!parts.elements.empty() && parts.elements.back() != "..") {
                parts.elements.pop_back();
                continue;
            }
            if (parts.rooted) continue;
        }
        parts.elements.push_back(element);
    }
    return parts;
}

std::string renderPath(const PathParts& parts) {
    return renderPath(parts, parts.elements.size());
}

std::string renderPath(const PathParts& parts, std::size_t count) {
    count = std::min(count, parts.elements.size());
    std::size_t size = parts.volume.size() + 2;
    for (std::size_t i = 0; i < count; ++i) size += parts.elements[i].size() + 1;
    std::string out;
    out.reserve(size);
    out = parts.volume;
    if (parts.rooted) {
        // A share's root is spelled by its name alone.
        if (count > 0 || !volumeOf(parts.volume).share) out.push_back(kSeparator);
    } else if (count == 0) {
        // A device path ("\\?\C:") names something without a dot.
        if (parts.volume.empty() || looksLikeDrive(parts.volume)) out.push_back('.');
    } else if (parts.volume.empty() && looksLikeDrive(parts.elements[0])) {
        out.push_back('.');
        out.push_back(kSeparator);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out.push_back(kSeparator);
        out.append(parts.elements[i]);
    }
    return out;
}

std::string cleanPath(std::string_view path) {
    return renderPath(splitPath(path));
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
    std::string joined;
    std::size_t size = 0;
    for (auto e : elements) size += e.size() + 1;
    joined.reserve(size);
    bool any = false;
    for (auto e : elements) {
        if (e.empty()) continue;
        // "C:" and "a" make "C:a", on the drive's current directory, not at its root.
        const bool bareDrive = joined.size() == 2 && volumeOf(joined).length == 2;
        if (any && !bareDrive) joined.push_back(kSeparator);
        joined.append(e);
        any = true;
    }
    return any ? cleanPath(joined) : std::string();
}

std::string parentPath(std::string_view path) {
    PathParts parts = splitPath(path);
    return renderPath(parts, parts.elements.empty() ? 0 : parts.elements.size() - 1);
}

// fixed text: its error
Result<std::string> relativePath(std::string_view basePath, std::string_view targetPath) {
    const PathParts base = splitPath(basePath);
    const PathParts target = splitPath(targetPath);
    auto cannot = [&] {
        return Error("Rel: can't make " + std::string(targetPath) + " relative to " +
                     std::string(basePath));
    };
    if (base.volume != target.volume || base.rooted != target.rooted) return cannot();

    const auto& b = base.elements;
    const auto& t = target.elements;
    std::size_t shared = 0;
    while (shared < b.size() && shared < t.size() && b[shared] == t[shared]) ++shared;
    // Climbing out of a ".." would need to know the name of the directory above.
    if (shared < b.size() && b[shared] == "..") return cannot();
    PathParts rel;
    rel.elements.assign(b.size() - shared, "..");
    rel.elements.insert(rel.elements.end(), t.begin() + static_cast<std::ptrdiff_t>(shared),
                        t.end());
    return renderPath(rel);
}

// fixed text: every refusal below
Status checkPathElement(std::string_view name) {
    if (name.empty()) return Error("cannot be empty");
    if (name == "." || name == "..") return Error("cannot be \"" + std::string(name) + "\"");
    if (name.find('/') != std::string_view::npos) return Error("cannot hold \"/\"");
    if (name.find('\\') != std::string_view::npos) return Error("cannot hold \"\\\"");
    if (name.find('\0') != std::string_view::npos) return Error("cannot hold a NUL character");
    return Ok{};
}

bool isBelow(std::string_view dirPath, std::string_view targetPath) {
    const PathParts dir = splitPath(dirPath);
    const PathParts target = splitPath(targetPath);
    if (dir.volume != target.volume || dir.rooted != target.rooted ||
        target.elements.size() <= dir.elements.size()) {
        return false;
    }
    if (!std::equal(dir.elements.begin(), dir.elements.end(), target.elements.begin())) {
        return false;
    }
    return target.elements[dir.elements.size()] != "..";
}

fs::path pathFromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string pathToUtf8(const fs::path& path) {
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

fs::path systemPath(std::string_view text, const fs::path& workDir) {
    fs::path path = pathFromUtf8(text);
    // The standard library may see no root in a share or a device path, though neither
    // depends on the working directory.
    if (workDir.empty() || path.is_absolute() || volumeOf(text).length > 2) return path;
    return workDir / path;
}

}  // namespace ew::files
