#include "files/read_write.hpp"

#include <algorithm>
#include <cerrno>

#include "base/text.hpp"
#include "files/path.hpp"
#include "files/system.hpp"

namespace ew::files {
namespace fs = std::filesystem;

// fixed text: "op file: reason", as every file error reads
Error fileError(std::string_view op, std::string_view shown, std::string_view reason) {
    std::string text;
    text.append(op).append(" ").append(shown).append(": ").append(reason);
    return Error(std::move(text));
}

// fixed text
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

// fixed text: every reason below and in the functions after it
Result<std::string> readWholeFile(const fs::path& path, std::string_view shown, FileKinds kinds) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    if (ec) return fileError("open", shown, systemErrorText(ec));
    if (fs::is_directory(st)) return fileError("read", shown, "is a directory");
    if (kinds == FileKinds::RegularOnly && !fs::is_regular_file(st)) {
        return fileError("open", shown, "not a regular file");
    }

    system::FileHandle file = system::openForReading(path);
    if (!file) {
        return fileError("open", shown, systemErrorText({errno, std::generic_category()}));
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
        return fileError("read", shown, systemErrorText({errno, std::generic_category()}));
    }
    return content;
}

Result<std::vector<std::string>> listDirectory(const fs::path& path, std::string_view shown) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return fileError("open", shown, systemErrorText(ec));
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        names.push_back(pathToUtf8(it->path().filename()));
    }
    // A listing that breaks off half way must not pass for a complete one.
    if (ec) return fileError("readdirent", shown, systemErrorText(ec));
    std::sort(names.begin(), names.end());
    return names;
}

Status makeDirs(std::string_view path, const fs::path& workDir) {
    const PathParts parts = splitPath(path);
    for (std::size_t i = 0; i < parts.elements.size(); ++i) {
        if (parts.elements[i] == "..") continue;
        const std::string shown = renderPath(parts, i + 1);
        const fs::path real = systemPath(shown, workDir);
        std::error_code ec;
        if (fs::is_directory(real, ec)) continue;
        if (Status s = system::makeDirectory(real, shown); !s) return s;
    }
    return Ok{};
}

Status writeAll(int fd, std::string_view data, std::string_view shown) {
    while (!data.empty()) {
        long long w = system::writeSome(fd, data);
        if (w < 0) {
            if (errno == EINTR) continue;
            return fileError("write", shown, errnoText(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(w));
    }
    return Ok{};
}

Status writeFile(std::string_view path, std::string_view content, const fs::path& workDir) {
    const int fd = system::createFile(systemPath(path, workDir));
    if (fd < 0) return fileError("open", path, errnoText(errno));
    if (Status s = writeAll(fd, content, path); !s) {
        system::closeFile(fd);
        return s;
    }
    if (system::closeFile(fd) != 0) {
        return fileError("close", path, errnoText(errno));
    }
    return Ok{};
}

}  // namespace ew::files
