/*
 * Windows versions of the same calls: _wfopen and _wopen take wide paths so non-ASCII names open,
 * _fstat64 and _fseeki64 handle sizes and offsets past 32 bits, std::filesystem makes directories,
 * and writing goes through C runtime descriptors.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "files/system.hpp"

namespace ew::files::system {
namespace fs = std::filesystem;

FileHandle openForReading(const fs::path& path) {
    return FileHandle(_wfopen(path.c_str(), L"rb"));
}

long long openFileSize(std::FILE* file) {
    struct _stat64 st {};
    if (::_fstat64(::_fileno(file), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

int seekFile(std::FILE* file, std::uint64_t offset) {
    return ::_fseeki64(file, static_cast<long long>(offset), SEEK_SET);
}

// fixed text
Status makeDirectory(const fs::path& real, std::string_view shown) {
    std::error_code ec;
    // An existing directory is no error for create_directory, so one made meanwhile passes; the
    // reason is the system's own message.
    fs::create_directory(real, ec);
    if (ec) return Error("mkdir " + std::string(shown) + ": " + ec.message());
    return Ok{};
}

int createFile(const fs::path& real) {
    // Binary mode: the content is written as it came, line ends untranslated.
    return ::_wopen(real.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}

long long writeSome(int fd, std::string_view data) {
    // _write takes an unsigned count and a signed result.
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(data.size(), 1u << 30));
    return ::_write(fd, data.data(), chunk);
}

int closeFile(int fd) {
    return ::_close(fd);
}

}  // namespace ew::files::system
