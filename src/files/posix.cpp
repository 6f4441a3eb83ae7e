/*
 * POSIX versions of the calls the files module shares: stdio opening for reading, fstat and fseeko
 * on an open stream, mkdir for one directory, and open, write and close on a descriptor. Failures
 * give -1 with errno set, or a Status naming the shown path.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.hpp"
#include "files/system.hpp"

namespace ew::files::system {
namespace fs = std::filesystem;

FileHandle openForReading(const fs::path& path) {
    return FileHandle(std::fopen(path.c_str(), "rb"));
}

long long openFileSize(std::FILE* file) {
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

int seekFile(std::FILE* file, std::uint64_t offset) {
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET);
}

// fixed text
Status makeDirectory(const fs::path& real, std::string_view shown) {
    if (::mkdir(real.c_str(), 0755) == 0) return Ok{};
    // Saved at once, because the is_directory check below may change errno.
    const int err = errno;
    std::error_code ec;
    // Made by someone else in the meantime.
    if (err == EEXIST && fs::is_directory(real, ec)) return Ok{};
    // A name taken by something other than a directory is reported with ENOTDIR's reason rather
    // than EEXIST's.
    return Error("mkdir " + std::string(shown) + ": " + errnoText(err == EEXIST ? ENOTDIR : err));
}

int createFile(const fs::path& real) {
    return ::open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

long long writeSome(int fd, std::string_view data) {
    return ::write(fd, data.data(), data.size());
}

int closeFile(int fd) {
    return ::close(fd);
}

}  // namespace ew::files::system
