#include "cmd/commands.hpp"
#include "columns/columns.hpp"
#include "model/model.hpp"

namespace ew::cmd {

int runSecretsList(const SecretsListOptions& opt, Io& io) {
    auto api = edgeApiOrReport(opt.global, io);
    if (!api) return 1;
    auto reply = api->listSecrets();
    if (reply.error) {
        io.out << "❌ Failed to list secrets: " << reply.error->text() << "\n";
        return 1;
    }
    if (reply.status != 200) {
        io.out << "❌ Failed to list secrets (status " << reply.status << ")\n";
        return 1;
    }
    auto secrets = model::decodeSecretList(reply.body);
    if (!secrets) {
        io.out << "❌ Failed to list secrets: "
               << wrap("failed to parse response", secrets.error()).text() << "\n";
        return 1;
    }
    if (secrets->empty()) {
        io.out << "No secrets found\n";
        return 0;
    }

    io.out << "Found " << secrets->size() << " secret(s):\n\n";
    columns::Writer table(io.out, {.minWidth = 0, .gap = 3, .fill = ' '});
    table << "NAME\tVALUE (SHA256)\tUPDATED AT\n";
    table << "----\t--------------\t----------\n";
    for (const auto& s : *secrets) {
        table << s.name << "\t" << s.value << "\t" << s.updatedAt << "\n";
    }
    table.flush();
    return 0;
}

}  // namespace ew::cmd
