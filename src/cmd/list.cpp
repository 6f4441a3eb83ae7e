#include "client/list.hpp"
#include "cmd/commands.hpp"
#include "config/config.hpp"
#include "model/model.hpp"

namespace ew::cmd {
namespace {

constexpr std::string_view kSeparator = "━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\n";

void printFunction(std::ostream& out, int n, const model::Function& f) {
    auto flag = [](bool b) { return b ? "true" : "false"; };
    out << kSeparator << "Function #" << n << "\n" << kSeparator;
    out << "  ID:             " << f.ID << "\n";
    out << "  Slug:           " << f.Slug << "\n";
    out << "  Name:           " << f.Name << "\n";
    out << "  Status:         " << f.Status << "\n";
    out << "  Version:        " << f.Version << "\n";
    out << "  Entrypoint:     " << f.EntrypointPath << "\n";
    out << "  Verify JWT:     " << flag(f.VerifyJWT) << "\n";
    out << "  Import Map:     " << flag(f.ImportMap) << "\n";
    if (!f.ImportMapPath.empty()) out << "  Import Map Path: " << f.ImportMapPath << "\n";
    out << "\n";
}

}  // namespace

int runList(const ListOptions& opt, Io& io) {
    auto cfg = config::Load(opt.global.key, opt.global.url, io);
    if (!cfg) {
        io.out << "❌ Configuration load failed: " << cfg.error().text() << "\n";
        return 1;
    }
    std::string url = cfg->APIUrl + "/api/edge-api/v1/projects/default/functions";

    io.out << "📋 Fetching functions list...\n\n";
    auto client = client::NewListClient(cfg->APIKey, std::move(url), io.env);
    auto result = client.List();
    if (result.error) {
        io.out << "❌ Failed to fetch list: " << result.error->text() << "\n";
        return 1;
    }
    if (result.status != 200) {
        io.out << "❌ Failed to fetch list\n"
               << "Response status code: " << result.status << "\n"
               << "Response content: " << result.body << "\n";
        return 1;
    }
    auto functions = model::decodeFunctionList(result.body);
    if (!functions) {
        io.out << "❌ Failed to parse response: " << functions.error().text() << "\n"
               << "Response content: " << result.body << "\n";
        return 1;
    }
    if (functions->empty()) {
        io.out << "📭 No functions found\n";
        return 0;
    }
    io.out << "✅ Found " << functions->size() << " function(s):\n\n";
    int n = 0;
    for (const auto& f : *functions) printFunction(io.out, ++n, f);
    return 0;
}

}  // namespace ew::cmd
