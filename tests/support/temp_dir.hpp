#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ew::test {

// A fresh directory below the system's temporary directory, removed with all its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

    // Writes a file below the directory, making its parent directories.
    std::filesystem::path write(const std::filesystem::path& rel, std::string_view content) const;
    // The whole content of a file below the directory (empty when it cannot be read).
    std::string read(const std::filesystem::path& rel) const;

  private:
    std::filesystem::path path_;
};

}  // namespace ew::test
