#include "client/delete.hpp"
#include "cmd/commands.hpp"
#include "config/config.hpp"
#include "utils/url.hpp"
#include "utils/utils.hpp"

namespace ew::cmd {

int runDelete(const DeleteOptions& opt, Io& io) {
    auto cfg = config::load(opt.global.key, opt.global.url, io);
    if (!cfg) {
        io.out << "❌ Configuration load failed: " << cfg.error().text() << "\n";
        return 1;
    }
    // The slug is one path segment, so no slug can make the request reach another endpoint.
    std::string url =
        cfg->apiUrl + "/api/edge-api/v1/projects/default/functions/" + utils::pathSegment(opt.slug);

    io.out << "🗑️  Deleting function: " << opt.slug << "\n";
    auto client = client::NewDeleteClient(cfg->apiKey, std::move(url), io.env);
    auto result = client.Delete();
    if (result.error) {
        io.out << "❌ Delete failed: " << result.error->text() << "\n";
        return 1;
    }
    if (result.status != 200 && result.status != 204) {
        io.out << "❌ Delete failed\n";
        utils::printResponse(io.out, result.status, result.body);
        return 1;
    }
    io.out << "✅ Delete successful!\n";
    if (!result.body.empty()) {
        io.out << "\n";
        utils::printResponse(io.out, result.status, result.body);
    }
    return 0;
}

}  // namespace ew::cmd
