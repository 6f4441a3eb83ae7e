#pragma once
// What the files module shares between its parts: the calls each system makes its own way
// (defined in posix.cpp and windows.cpp, of which CMake builds the one for the system).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace ew::files::system {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Binary mode, so that what is read is the bytes on disk.
FileHandle openForReading(const std::filesystem::path& path);

// The size of an open file as it is now, asked of the handle rather than by its name, so the
// name is not looked up again; -1 with errno set on failure.
long long openFileSize(std::FILE* file);

// Moves to a byte of an open file; 0, or -1 with errno set.
int seekFile(std::FILE* file, std::uint64_t offset);

// Creates one directory whose parent exists; one that is there already is no failure.
Status makeDirectory(const std::filesystem::path& real, std::string_view shown);

// Opens for writing in binary mode, created with 0644 or truncated, and not inherited by
// child processes; -1 with errno set on failure.
int createFile(const std::filesystem::path& real);

// One write call, of at most what the system takes at once; -1 with errno set on failure.
long long writeSome(int fd, std::string_view data);

// 0, or -1 with errno set.
int closeFile(int fd);

}  // namespace ew::files::system
