#include "cmd/sync.hpp"

#include <memory>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "cli/command_tree.hpp"
#include "client/edge_api.hpp"
#include "cmd/copy_pipeline.hpp"
#include "cmd/live_completion.hpp"
#include "model/model.hpp"

namespace ew::cmd {
namespace {

// fixed text: the help texts below
constexpr std::string_view kLong =
    "Sync Edge Functions from one self-hosted Vantorel instance to another.\n\n"
    "This command will:\n"
    "1. List and download functions from source self-hosted instance\n"
    "2. Automatically detect index.ts as entrypoint\n"
    "3. Deploy to target self-hosted instance\n\n"
    "Supports syncing a single function or all functions.\n\n"
    "Prerequisites:\n"
    "- Source instance's service_role API key and URL\n"
    "- Target instance's service_role API key and URL\n"
    "- Deno installed locally (for parsing ESZIP format)";
constexpr std::string_view kExample =
    "  # Sync all functions\n"
    "  edgewarden sync --all \\\n"
    "    --source-key SOURCE_KEY --source-url https://source.example.com \\\n"
    "    --target-key TARGET_KEY --target-url https://target.example.com\n\n"
    "  # Sync single function\n"
    "  edgewarden sync -s my-function \\\n"
    "    --source-key SOURCE_KEY --source-url https://source.example.com \\\n"
    "    --target-key TARGET_KEY --target-url https://target.example.com\n\n"
    "  # Sync with custom name\n"
    "  edgewarden sync -s my-function \\\n"
    "    --source-key SOURCE_KEY --source-url https://source.example.com \\\n"
    "    --target-key TARGET_KEY --target-url https://target.example.com \\\n"
    "    --name new-function-name";

}  // namespace

// fixed text: every line it prints by default
int runSync(const SyncOptions& opt, const GlobalOptions& global, Io& io) {
    // Every body is unpacked: a setting that cannot be honoured is refused before any request.
    auto settings = settingsOrReport(io);
    if (!settings) return 1;
    auto feedback = std::make_shared<ProgressFeedback>(io);
    const client::EdgeApi source({opt.sourceKey, opt.sourceUrl}, io.env, *settings, feedback, {},
                                 io.cwd);
    TransferPlan plan{
        .variant = kSyncVariant,
        .source = opt.sourceUrl,
        .all = opt.all,
        .slug = opt.slug,
        .name = opt.name,
        .targetKey = opt.targetKey,
        .targetUrl = opt.targetUrl,
        .listFunctions = [&] { return source.listFunctions(); },
        // Every field of the records is decoded, so one of the wrong kind fails the list.
        .decodeSlugs =
            [](std::string_view body) { return model::slugsOf(model::decodeFunctionList(body)); },
        .download = [&](const std::string& slug,
                        std::ostream& out) -> std::optional<client::UnpackedBundle> {
            auto files = source.downloadFiles(slug);
            if (!files) {
                fmt::print(out, "⚠️  Download failed: {}\n", files.error().text());
                return std::nullopt;
            }
            return std::move(*files);
        },
        .settings = *settings,
        .feedback = feedback,
        .report = global.report,
    };
    return runTransfer(plan, io);
}

// fixed text: the short help and each flag's usage
void addSyncCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                    RunFn<SyncOptions> run) {
    auto opt = std::make_shared<SyncOptions>();
    auto& command = parent.add({
        .use = "sync",
        .shortHelp = "Sync functions between self-hosted instances",
        .longHelp = std::string(kLong),
        .example = std::string(kExample),
        .run = runner(opt, global, io, std::move(run)),
    });
    addTransferFlags(
        command, "Sync", {&opt->slug, &opt->all, &opt->targetKey, &opt->targetUrl, &opt->name},
        {{"source-key", &opt->sourceKey, "Source instance's service_role API Key (required)"},
         {"source-url", &opt->sourceUrl, "Source instance's URL (required)"}});
    command.flag("slug")->completeWith(sourceInstanceFunctions(io));
}

}  // namespace ew::cmd
