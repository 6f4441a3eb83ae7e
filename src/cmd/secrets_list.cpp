#include "client/secrets.hpp"
#include "cmd/commands.hpp"
#include "columns/columns.hpp"
#include "config/config.hpp"

namespace ew::cmd {

int runSecretsList(const SecretsListOptions& opt, Io& io) {
    auto cfg = config::load(opt.global.key, opt.global.url, io);
    if (!cfg) {
        io.out << "❌ Configuration load failed: " << cfg.error().text() << "\n";
        return 1;
    }
    auto client = client::NewSecretsClient(cfg->apiKey, cfg->apiUrl, io.env);
    auto result = client.ListSecrets();
    if (result.error) {
        io.out << "❌ Failed to list secrets: " << result.error->text() << "\n";
        return 1;
    }
    if (result.status != 200) {
        io.out << "❌ Failed to list secrets (status " << result.status << ")\n";
        return 1;
    }
    if (result.secrets.empty()) {
        io.out << "No secrets found\n";
        return 0;
    }

    io.out << "Found " << result.secrets.size() << " secret(s):\n\n";
    columns::Writer table(io.out, {.minWidth = 0, .gap = 3, .fill = ' '});
    table << "NAME\tVALUE (SHA256)\tUPDATED AT\n";
    table << "----\t--------------\t----------\n";
    for (const auto& s : result.secrets) {
        table << s.name << "\t" << s.value << "\t" << s.updatedAt << "\n";
    }
    table.flush();
    return 0;
}

}  // namespace ew::cmd
