// Temporary files and private folders: names drawn at random until one is free, made and
// recorded for removal in one step, and removed again by their owners or by abandonAll().
#include <random>
#include <utility>

#include "files/read_write.hpp"
#include "process/process.hpp"
#include "process/registry.hpp"
#include "process/system.hpp"

namespace ew::process {
namespace fs = std::filesystem;

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

TempFile::~TempFile() {
    release();
}

void TempFile::release() {
    close();
    if (path_.empty()) return;
    auto& registry = detail::Registry::instance();
    auto held = registry.lock();
    registry.removePath(path_);
    path_.clear();
}

PrivateDir::PrivateDir(PrivateDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

PrivateDir& PrivateDir::operator=(PrivateDir&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

PrivateDir::~PrivateDir() {
    release();
}

void PrivateDir::release() {
    if (path_.empty()) return;
    auto& registry = detail::Registry::instance();
    auto held = registry.lock();
    registry.removePath(path_);
    path_.clear();
}

void TempFile::close() {
    if (fd_ < 0) return;
    system::closeFile(fd_);
    fd_ = -1;
}

// fixed text
Status TempFile::write(std::string_view data) {
    if (fd_ < 0) return Error("write " + path_.string() + ": file already closed");
    return files::writeAll(fd_, data, path_.string());
}

namespace {

// Draws names `dir`/<prefix><n><suffix> until `make` creates one (true; false when the name is
// taken) and records it for removal in the same step, so an interruption always finds what was
// made. Returns the name.
// fixed text: its error
Result<fs::path> claimNewName(const fs::path& dir, std::string_view prefix, std::string_view suffix,
                              bool isDirectory, const std::function<std::uint32_t()>& draw,
                              const std::function<Result<bool>(const fs::path&)>& make) {
    thread_local std::mt19937 engine{std::random_device{}()};
    auto& registry = detail::Registry::instance();
    for (int attempt = 0; attempt < kTempFileAttempts; ++attempt) {
        std::string name(prefix);
        name.append(std::to_string(draw ? draw() : static_cast<std::uint32_t>(engine())))
            .append(suffix);
        fs::path p = dir / name;
        auto held = registry.lock();
        auto made = make(p);
        if (!made) return made.error();
        if (!*made) continue;
        registry.addPath(p, isDirectory);
        return p;
    }
    std::string pattern = (dir / (std::string(prefix) + "*" + std::string(suffix))).string();
    return Error("create " + pattern + ": no free name after " + std::to_string(kTempFileAttempts) +
                 " attempts");
}

}  // namespace

Result<TempFile> createTempFile(const fs::path& dir, std::string_view prefix,
                                std::string_view suffix,
                                const std::function<std::uint32_t()>& draw) {
    int fd = -1;
    auto path =
        claimNewName(dir, prefix, suffix, false, draw, [&](const fs::path& p) -> Result<bool> {
            auto opened = system::openNewFile(p);
            if (!opened) return opened.error();
            fd = *opened;
            return fd >= 0;
        });
    if (!path) return path.error();
    return TempFile(fd, std::move(*path));
}

Result<PrivateDir> createPrivateDir(const fs::path& dir, std::string_view prefix,
                                    const std::function<std::uint32_t()>& draw) {
    auto path = claimNewName(dir, prefix, "", true, draw, system::makePrivateDirectory);
    if (!path) return path.error();
    return PrivateDir(std::move(*path));
}

}  // namespace ew::process
