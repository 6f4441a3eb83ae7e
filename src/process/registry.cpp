#include "process/registry.hpp"

#include <algorithm>
#include <system_error>

#include "process/process.hpp"

namespace ew::process {
namespace detail {

namespace {

// Whatever is left of it; a path already gone is no failure.
void removeFromDisk(const std::filesystem::path& p, bool directory) {
    std::error_code ignored;
    if (directory) {
        std::filesystem::remove_all(p, ignored);
    } else {
        std::filesystem::remove(p, ignored);
    }
}

}  // namespace

Registry& Registry::instance() {
    static Registry* const registry = new Registry();  // NOLINT: deliberately never freed
    return *registry;
}

void Registry::addPath(const std::filesystem::path& p, bool directory) {
    paths_.push_back({p, directory});
}

void Registry::removePath(const std::filesystem::path& p) {
    auto it =
        std::find_if(paths_.begin(), paths_.end(), [&](const Path& e) { return e.path == p; });
    if (it == paths_.end()) return;
    removeFromDisk(it->path, it->directory);
    paths_.erase(it);
}

void Registry::addChild(ChildId child) {
    children_.push_back(child);
}

void Registry::forgetChild(ChildId child) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it != children_.end()) children_.erase(it);
}

void Registry::abandonAll() {
    mutex_.lock();  // never unlocked: nothing new may start on the way out
    // Children first: a child still running in a directory could otherwise keep it alive.
    for (ChildId child : children_) killChild(child);
    // Newest first, so a file goes before the directory holding it.
    for (auto it = paths_.rbegin(); it != paths_.rend(); ++it)
        removeFromDisk(it->path, it->directory);
    children_.clear();
    paths_.clear();
}

}  // namespace detail

void abandonAll() {
    detail::Registry::instance().abandonAll();
}

}  // namespace ew::process
