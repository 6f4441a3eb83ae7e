/*
 * Opens only a regular file as a FileReader, then serves its size, seeks and pieces read one at a
 * time, each failure worded by fileError with the shown path. open checks the file's kind before
 * opening, makes the stream unbuffered and hands the FILE from the FileHandle to the reader. A
 * caller opens first, may then ask the size or seek to an offset, and reads until read returns 0.
 */
#include "files/reader.hpp"

#include <cerrno>

#include "files/read_write.hpp"
#include "files/system.hpp"

namespace ew::files {
namespace fs = std::filesystem;

FileReader::FileReader(std::FILE* file, std::string shown)
    : file_(file), shown_(std::move(shown)) {}

// fixed text: every reason below and in the methods after it
Result<FileReader> FileReader::open(const fs::path& path, std::string_view shown) {
    std::error_code ec;
    // Asked before opening, since opening a named pipe would wait for a writer.
    auto st = fs::status(path, ec);
    if (ec) return fileError("open", shown, systemErrorText(ec));
    if (fs::is_directory(st)) return fileError("read", shown, "is a directory");
    if (!fs::is_regular_file(st)) return fileError("open", shown, "not a regular file");
    // Cleared first, so a failed open that sets no errno is reported with EACCES's reason instead
    // of a stale code.
    errno = 0;
    system::FileHandle file = system::openForReading(path);
    if (!file) {
        const int err = errno != 0 ? errno : EACCES;
        return fileError("open", shown, systemErrorText({err, std::generic_category()}));
    }
    // Must come before any read on the stream, as setvbuf requires.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return FileReader(file.release(), std::string(shown));
}

Result<std::uint64_t> FileReader::size() const {
    errno = 0;
    const long long n = system::openFileSize(file_.get());
    if (n < 0) {
        return fileError("stat", shown_,
                         systemErrorText({errno != 0 ? errno : EIO, std::generic_category()}));
    }
    return static_cast<std::uint64_t>(n);
}

Status FileReader::seek(std::uint64_t offset) {
    if (system::seekFile(file_.get(), offset) != 0) {
        return fileError("seek", shown_, "cannot move to byte " + std::to_string(offset));
    }
    return Ok{};
}

Result<std::size_t> FileReader::read(char* out, std::size_t room) {
    errno = 0;
    const std::size_t n = std::fread(out, 1, room, file_.get());
    // A short read that got bytes is returned as it is; the stream's error indicator stays set, so
    // the next call that gets nothing reports the error.
    if (n == 0 && std::ferror(file_.get())) {
        const int err = errno != 0 ? errno : EIO;
        return fileError("read", shown_, systemErrorText({err, std::generic_category()}));
    }
    return n;
}

}  // namespace ew::files
