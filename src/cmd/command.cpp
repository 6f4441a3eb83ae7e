#include "cmd/command.hpp"

#include <memory>

#include "config/config.hpp"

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

}  // namespace ew::cmd
