#include "cmd/commands.hpp"
#include "model/model.hpp"

namespace ew::cmd {
namespace {

constexpr std::string_view kSeparator = "━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\n";

void printFunction(std::ostream& out, int n, const model::Function& f) {
    auto flag = [](bool b) { return b ? "true" : "false"; };
    out << kSeparator << "Function #" << n << "\n" << kSeparator;
    out << "  ID:             " << f.id << "\n";
    out << "  Slug:           " << f.slug << "\n";
    out << "  Name:           " << f.name << "\n";
    out << "  Status:         " << f.status << "\n";
    out << "  Version:        " << f.version << "\n";
    out << "  Entrypoint:     " << f.entrypointPath << "\n";
    out << "  Verify JWT:     " << flag(f.verifyJwt) << "\n";
    out << "  Import Map:     " << flag(f.importMap) << "\n";
    if (!f.importMapPath.empty()) out << "  Import Map Path: " << f.importMapPath << "\n";
    out << "\n";
}

}  // namespace

int runList(const ListOptions& opt, Io& io) {
    auto api = edgeApiOrReport(opt.global, io);
    if (!api) return 1;
    io.out << "📋 Fetching functions list...\n\n";
    auto result = api->listFunctions();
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
