// A bundle as a download receives it, unpacked by the native reader (client::unpackBundle),
// then every name put through the check download makes before it writes (files::joinPath
// below the function's folder, files::isBelow). What must hold for any bytes:
// - every file's content is UTF-8, which a source that is not fails the whole unpacking;
// - a name is let through exactly when it lands strictly below the folder, judged here by
//   walking its elements from the folder's own, so no name ever writes outside it (nor over
//   the folder itself), and no name that stays inside is refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.hpp"
#include "base/utf8.hpp"
#include "client/bundle.hpp"
#include "files/path.hpp"
#include "fuzz.hpp"

namespace {

using ew::fuzz::printable;
using ew::fuzz::require;

// The folders a download writes into: `-o` below the working directory, absolute, and "."
// (where the folder is the slug alone), each with the slug "fn" after it.
struct Folder {
    std::string_view output;
    std::vector<std::string_view> elements;  // of output + slug, cleaned
    bool rooted;
};
const Folder kFolders[] = {
    {"out", {"out", "fn"}, false},
    {"/srv/functions", {"srv", "functions", "fn"}, true},
    {".", {"fn"}, false},
};

// Whether `name`, joined below the folder, stays strictly below it: its elements walked from
// the folder's, "." and empty ones skipped, ".." taking one back (at the root of an absolute
// path it stays there; a relative one keeps it). On POSIX systems only "/" separates, and a
// name never starts over at the root.
bool landsBelow(const Folder& folder, std::string_view name) {
    std::vector<std::string_view> at(folder.elements.begin(), folder.elements.end());
    while (true) {
        auto slash = name.find('/');
        std::string_view element = name.substr(0, slash);
        if (element == "..") {
            if (!at.empty() && at.back() != "..") {
                at.pop_back();
            } else if (!folder.rooted) {
                at.push_back(element);
            }
        } else if (!element.empty() && element != ".") {
            at.push_back(element);
        }
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    if (at.size() <= folder.elements.size()) return false;
    for (std::size_t i = 0; i < folder.elements.size(); ++i) {
        if (at[i] != folder.elements[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ew::client::Settings native{.bundleReader = ew::client::BundleReaderChoice::Native};
    auto files = ew::client::unpackBundle(ew::fuzz::asText(data, size), native, ew::Env());
    if (!files) {
        require(!files.error().text().empty(), "a failure without a reason");
        return 0;
    }
    for (const auto& file : *files) {
        require(ew::utf8::isValid(file.content), "a file whose content is not UTF-8",
                [&] { return printable(file.name); });
        for (const auto& folder : kFolders) {
            const std::string dir = ew::files::joinPath({folder.output, "fn"});
            const std::string target = ew::files::joinPath({dir, file.name});
            const bool allowed = ew::files::isBelow(dir, target);
            const bool below = landsBelow(folder, file.name);
            require(allowed == below,
                    allowed ? "a name let through that does not land below the folder"
                            : "a name refused that lands below the folder",
                    [&] {
                        return printable(file.name) + " below " + dir + " -> " + printable(target);
                    });
        }
    }
    return 0;
}
