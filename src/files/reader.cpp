#include "files/reader.hpp"

#include <cerrno>

#include "files/read_write.hpp"

namespace ew::files {
namespace fs = std::filesystem;

FileReader::FileReader(fs::path path, std::string shown)
    : path_(std::move(path)), shown_(std::move(shown)) {}

// fixed text: every reason below and in the methods after it
Result<FileReader> FileReader::open(const fs::path& path, std::string_view shown) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    if (ec) return fileError("open", shown, systemErrorText(ec));
    if (fs::is_directory(st)) return fileError("read", shown, "is a directory");
    if (!fs::is_regular_file(st)) return fileError("open", shown, "not a regular file");
    FileReader reader(path, std::string(shown));
    errno = 0;
    reader.in_.open(path, std::ios::binary);
    if (!reader.in_.is_open()) {
        const int err = errno != 0 ? errno : EACCES;
        return fileError("open", shown, systemErrorText({err, std::generic_category()}));
    }
    return reader;
}

Result<std::uint64_t> FileReader::size() const {
    std::error_code ec;
    auto n = fs::file_size(path_, ec);
    if (ec) return fileError("stat", shown_, systemErrorText(ec));
    return static_cast<std::uint64_t>(n);
}

Status FileReader::seek(std::uint64_t offset) {
    in_.clear();
    if (!in_.seekg(static_cast<std::streamoff>(offset))) {
        return fileError("seek", shown_, "cannot move to byte " + std::to_string(offset));
    }
    return Ok{};
}

Result<std::size_t> FileReader::read(char* out, std::size_t room) {
    errno = 0;
    // Large reads go from the file straight into `out`, past the stream's own buffer. The
    // buffer tells a failed read from the end only by what the system said last.
    const std::streamsize n = in_.rdbuf()->sgetn(out, static_cast<std::streamsize>(room));
    if (n <= 0 && errno != 0 && errno != EINTR) {
        return fileError("read", shown_, systemErrorText({errno, std::generic_category()}));
    }
    return static_cast<std::size_t>(n < 0 ? 0 : n);
}

}  // namespace ew::files
