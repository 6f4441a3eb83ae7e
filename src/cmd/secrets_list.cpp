#include "cmd/secrets_list.hpp"

#include <memory>

#include "cli/command_tree.hpp"
#include "cmd/json_document.hpp"
#include "columns/columns.hpp"
#include "model/model.hpp"

namespace ew::cmd {
namespace {

// fixed text: the help texts below
constexpr std::string_view kLong =
    "List all secrets for your Edge Functions.\n\n"
    "Note: Secret values are displayed as SHA256 hashes for security purposes.";
constexpr std::string_view kExample =
    "  # List all secrets\n"
    "  edgewarden secrets list";

}  // namespace

// fixed text: every line it prints by default
int runSecretsList(const SecretsListOptions&, const GlobalOptions& global, Io& io) {
    auto api = edgeApiOrReport(global, io);
    if (!api) return 1;

    auto reply = api->listSecrets();
    if (!accepted(reply, {200}, "Failed to list secrets", Refusal::Status, io.out, global.report)) {
        return 1;
    }
    auto secrets = model::decodeSecretList(reply.body);
    if (!secrets) {
        io.out << "❌ Failed to list secrets: "
               << wrap("failed to parse response", secrets.error()).text() << "\n";
        return 1;
    }
    if (jsonOutput(global)) {
        json::Value list = doc::array();
        for (const auto& s : *secrets) {
            list.array.push_back(
                doc::object({{"name", doc::text(s.name)}, {"value", doc::text(s.value)}}));
        }
        global.report->document(doc::write(list));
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

// fixed text: the short help and each flag's usage
void addSecretsListCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                           RunFn<SecretsListOptions> run) {
    auto opt = std::make_shared<SecretsListOptions>();
    parent.add({
        .use = "list",
        .shortHelp = "List all secrets",
        .longHelp = std::string(kLong),
        .example = std::string(kExample),
        .run = runner(opt, global, io, std::move(run)),
    });
}

}  // namespace ew::cmd
