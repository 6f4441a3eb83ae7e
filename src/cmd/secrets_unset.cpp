#include "cmd/secrets_unset.hpp"

#include <memory>

#include "base/utf8.hpp"
#include "cli/command_tree.hpp"
#include "cli/quote.hpp"
#include "client/planned.hpp"
#include "cmd/json_document.hpp"
#include "cmd/live_completion.hpp"

namespace ew::cmd {
namespace {

// fixed text: the help texts below
constexpr std::string_view kLong =
    "Delete one or more secrets from your Edge Functions.\n\n"
    "Specify one or more secret names to delete.";
constexpr std::string_view kExample =
    "  # Delete a single secret\n"
    "  edgewarden secrets unset DATABASE_URL\n\n"
    "  # Delete multiple secrets\n"
    "  edgewarden secrets unset API_KEY API_SECRET DATABASE_URL";

}  // namespace

// fixed text: every line it prints by default
int runSecretsUnset(const SecretsUnsetOptions& opt, const GlobalOptions& global, Io& io) {
    // Bytes that are not UTF-8 would reach the instance as U+FFFD and name another secret.
    for (const auto& name : opt.names) {
        if (!utf8::isValid(name)) {
            io.out << "❌ Cannot delete secret " << cli::quote(name)
                   << ": its name is not valid UTF-8\n";
            return 1;
        }
    }

    auto api = edgeApiOrReport(global, io);
    if (!api) return 1;

    io.out << "🗑️  Deleting " << opt.names.size() << " secret(s):\n";
    for (const auto& name : opt.names) io.out << "   - " << name << "\n";

    // Names only: a value never reaches the output.
    const std::vector<std::string>& names = opt.names;
    if (runSettings(global, io).dryRun) {
        auto request = client::plannedUnsetSecrets(api->apiUrl());
        io.out << "📝 Dry run, nothing sent. Would send: " << request.method << " " << request.url
               << "\n";
        if (jsonOutput(global)) {
            global.report->document(doc::write(doc::object({{"unset", doc::texts(names)},
                                                            {"dry_run", doc::boolean(true)},
                                                            {"method", doc::text(request.method)},
                                                            {"url", doc::text(request.url)}})));
        }
        return 0;
    }
    // The names go out exactly as typed: the instance decides what matches.
    auto reply = api->unsetSecrets(opt.names);
    if (!accepted(reply, {200, 201}, "Failed to delete secrets", Refusal::StatusAndBody, io.out,
                  global.report)) {
        return 1;
    }
    io.out << "✅ Secrets deleted successfully!\n";
    if (jsonOutput(global)) {
        global.report->document(doc::write(doc::object({{"unset", doc::texts(names)}})));
    }
    return 0;
}

// fixed text: the short help and each flag's usage
void addSecretsUnsetCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                            RunFn<SecretsUnsetOptions> run) {
    auto opt = std::make_shared<SecretsUnsetOptions>();
    auto& command = parent.add({
        .use = "unset [NAME...]",
        .shortHelp = "Delete one or more secrets",
        .longHelp = std::string(kLong),
        .example = std::string(kExample),
        .args = cli::ArgRule::atLeast(1),
        .run = runner(
            opt, global, io, std::move(run),
            [](SecretsUnsetOptions& o, const std::vector<std::string>& args) { o.names = args; }),
    });
    command.completeArgsWith(configuredSecrets(io));
}

}  // namespace ew::cmd
