/*
 * Implements TempDir. The constructor claims a randomly named directory under the system temporary
 * directory, write and read take paths relative to it, and the destructor removes the whole tree.
 */
#include "support/temp_dir.hpp"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace ew::test {

TempDir::TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    // Up to 100 random names are tried before throwing, so a constructed TempDir always holds a
    // directory it created itself.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("ew-test-" + std::to_string(random()));
        // create_directory reports false for a name that exists: someone else's, try another.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory in " + base.string());
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::filesystem::path& rel,
                                     std::string_view content) const {
    auto p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!f) throw std::runtime_error("cannot write " + p.string());
    return p;
}

std::string TempDir::read(const std::filesystem::path& rel) const {
    std::ifstream f(path_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace ew::test
