#include "cmd/delete.hpp"

#include <memory>

#include "cli/command_tree.hpp"
#include "client/planned.hpp"
#include "cmd/json_document.hpp"
#include "cmd/live_completion.hpp"
#include "utils/response.hpp"

namespace ew::cmd {
namespace {

// fixed text: the help texts below
constexpr std::string_view kLong =
    "Delete a deployed Edge Function from Vantorel.\n\n"
    "Only requires specifying the function's slug identifier.";
constexpr std::string_view kExample =
    "  # Delete a function\n"
    "  edgewarden delete -s my-function\n\n"
    "  # Delete with full configuration\n"
    "  edgewarden delete -s my-function -k YOUR_KEY -u YOUR_URL";

}  // namespace

// fixed text: every line it prints by default
int runDelete(const DeleteOptions& opt, const GlobalOptions& global, Io& io) {
    auto api = edgeApiOrReport(global, io);
    if (!api) return 1;

    io.out << "🗑️  Deleting function: " << opt.slug << "\n";
    if (runSettings(global, io).dryRun) {
        auto request = client::plannedDelete(api->apiUrl(), opt.slug);
        io.out << "📝 Dry run, nothing sent. Would send: " << request.method << " " << request.url
               << "\n";
        if (jsonOutput(global)) {
            global.report->document(doc::write(doc::object({{"slug", doc::text(opt.slug)},
                                                            {"deleted", doc::boolean(false)},
                                                            {"dry_run", doc::boolean(true)},
                                                            {"method", doc::text(request.method)},
                                                            {"url", doc::text(request.url)}})));
        }
        return 0;
    }
    auto reply = api->deleteFunction(opt.slug);
    if (!accepted(reply, {200, 204}, "Delete failed", Refusal::Response, io.out, global.report)) {
        return 1;
    }
    if (jsonOutput(global)) {
        global.report->document(doc::write(
            doc::object({{"slug", doc::text(opt.slug)}, {"deleted", doc::boolean(true)}})));
    }
    io.out << "✅ Delete successful!\n";
    if (!reply.body.empty()) {
        io.out << "\n";
        utils::printResponse(io.out, reply.status, reply.body);
    }
    return 0;
}

// fixed text: the short help and each flag's usage
void addDeleteCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                      RunFn<DeleteOptions> run) {
    auto opt = std::make_shared<DeleteOptions>();
    auto& command = parent.add({
        .use = "delete",
        .shortHelp = "Delete an Edge Function",
        .longHelp = std::string(kLong),
        .example = std::string(kExample),
        .run = runner(opt, global, io, std::move(run)),
    });
    command.textFlag("slug", 's', &opt->slug, "Function slug (required)")
        .completeWith(configuredFunctions(io));
    command.markRequired("slug");
}

}  // namespace ew::cmd
