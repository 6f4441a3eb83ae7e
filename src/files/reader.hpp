#pragma once
// A file read a piece at a time, for what is too large to hold whole: an upload reads each file
// as the request reaches it.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace ew::files {

class FileReader {
  public:
    // Opens a regular file; anything else is refused as readWholeFile refuses it, and the error
    // texts are its texts ("open <shown>: <reason>").
    static Result<FileReader> open(const std::filesystem::path& path, std::string_view shown);

    // The file's size as it is now, which may differ from what it was when opened.
    Result<std::uint64_t> size() const;
    Status seek(std::uint64_t offset);
    // The next bytes, at most `room`; 0 at the end of the file.
    Result<std::size_t> read(char* out, std::size_t room);

  private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    FileReader(std::FILE* file, std::string shown);
    // Unbuffered: each read goes from the file straight into the caller's memory.
    std::unique_ptr<std::FILE, Closer> file_;
    std::string shown_;
};

}  // namespace ew::files
