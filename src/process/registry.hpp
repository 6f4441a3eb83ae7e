#pragma once
// What this process holds that must not outlive it: the temporary files and directories it
// made and the children it waits for. Used by process.cpp and windows.cpp only; abandonAll()
// (process.hpp) is the way in from outside.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

namespace ew::process::detail {

// A child as the system knows it: the process id on POSIX systems, the process handle on
// Windows.
using ChildId = std::intptr_t;

class Registry {
  public:
    // The one registry of the process. It is never destroyed, so an interruption that comes
    // while the process is already ending still finds it.
    static Registry& instance();

    // Held while a path is made or a child started and while it is recorded, and while it is
    // removed or reaped and forgotten: an interruption then sees either nothing or something
    // recorded, never a path or child in between. After abandonAll() it is never granted again.
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

    // The caller holds lock().
    void addPath(const std::filesystem::path& p, bool directory);
    // Removes a recorded path (a directory with all it holds) and forgets it.
    void removePath(const std::filesystem::path& p);
    void addChild(ChildId child);
    void forgetChild(ChildId child);

    // Ends every recorded child and removes every recorded path, then keeps the lock for good.
    void abandonAll();

  private:
    Registry() = default;

    struct Path {
        std::filesystem::path path;
        bool directory;
    };
    std::mutex mutex_;
    std::vector<Path> paths_;
    std::vector<ChildId> children_;
};

// Ends a child at once; it cannot be asked to ignore that. Defined per system.
void killChild(ChildId child);

}  // namespace ew::process::detail
