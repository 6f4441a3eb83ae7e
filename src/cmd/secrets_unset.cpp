#include "cmd/commands.hpp"

namespace ew::cmd {

int runSecretsUnset(const SecretsUnsetOptions& opt, Io& io) {
    auto api = edgeApiOrReport(opt.global, io);
    if (!api) return 1;
    io.out << "🗑️  Deleting " << opt.names.size() << " secret(s):\n";
    for (const auto& name : opt.names) io.out << "   - " << name << "\n";

    // The names go out exactly as typed: the instance decides what matches.
    auto result = api->unsetSecrets(opt.names);
    if (result.error) {
        io.out << "❌ Failed to delete secrets: " << result.error->text() << "\n";
        return 1;
    }
    if (result.status != 200 && result.status != 201) {
        io.out << "❌ Failed to delete secrets (status " << result.status << ")\n"
               << result.body << "\n";
        return 1;
    }
    io.out << "✅ Secrets deleted successfully!\n";
    return 0;
}

}  // namespace ew::cmd
