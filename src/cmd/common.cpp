#include "cmd/common.hpp"

#include <memory>

#include "config/config.hpp"
#include "files/path.hpp"

namespace ew::cmd {

std::optional<client::EdgeApi> edgeApiOrReport(const GlobalOptions& global, Io& io) {
    auto config = config::load(global.key, global.url, io);
    if (!config) {
        io.out << "❌ Configuration load failed: " << config.error().text() << "\n";
        return std::nullopt;
    }
    return client::EdgeApi(std::move(*config), io.env, io.cwd,
                           std::make_shared<client::Feedback>(io));
}

Status checkSlugAsFolder(std::string_view slug) {
    Status element = files::checkPathElement(slug);
    if (element) return Ok{};
    std::string shown;
    for (char c : slug) {
        if (c == '\0') {
            shown += "\\0";
        } else {
            shown += c;
        }
    }
    return Error("invalid slug \"" + shown + "\": a folder name " + element.error().text());
}

}  // namespace ew::cmd
