/*
 * Implements migrate. It reads the settings, then sets up a management-API client for the source
 * project and a bundle reader, and describes the copy as a TransferPlan whose callbacks list the
 * source's slugs and download and unpack one function. runTransfer then carries out the plan
 * against the target instance, with one ProgressFeedback shared by the source client and the plan.
 * addMigrateCommand registers the command with the common transfer flags, the two source flags and
 * live slug completion from the source project.
 */
#include "cmd/migrate.hpp"

#include <memory>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "cli/command_tree.hpp"
#include "client/bundle.hpp"
#include "cmd/copy_pipeline.hpp"
#include "cmd/live_completion.hpp"
#include "model/model.hpp"

namespace ew::cmd {
namespace {

// fixed text: the help texts below
constexpr std::string_view kLong =
    "Download Edge Functions from Vantorel official cloud service,\n"
    "then deploy to self-hosted Vantorel instance.\n\n"
    "This command will:\n"
    "1. Use Management API to list and download functions (requires Personal Access Token)\n"
    "2. Automatically detect index.ts as entrypoint\n"
    "3. Deploy to target self-hosted instance\n\n"
    "Supports migrating a single function or all functions.\n\n"
    "Prerequisites:\n"
    "- Source project's Project Ref + Personal Access Token\n"
    "- Target instance's service_role API key\n"
    "- Deno installed locally (for parsing ESZIP format)";
constexpr std::string_view kExample =
    "  # Migrate all functions\n"
    "  edgewarden migrate --all \\\n"
    "    --source-ref abcdefghijklmnop \\\n"
    "    --source-token YOUR_PERSONAL_ACCESS_TOKEN \\\n"
    "    --target-key TARGET_KEY --target-url https://functions.example.com\n\n"
    "  # Migrate single function\n"
    "  edgewarden migrate -s my-function \\\n"
    "    --source-ref abcdefghijklmnop \\\n"
    "    --source-token YOUR_PERSONAL_ACCESS_TOKEN \\\n"
    "    --target-key TARGET_KEY --target-url https://functions.example.com";

}  // namespace

// fixed text: every line it prints by default
int runMigrate(const MigrateOptions& opt, const GlobalOptions& global, Io& io) {
    // Every body is unpacked: a setting that cannot be honoured is refused before any request.
    auto settings = settingsOrReport(io);
    // settingsOrReport has already reported the failure, and no request has been sent yet.
    if (!settings) return 1;
    // Held in a shared_ptr because both the source client and the plan keep it.
    auto feedback = std::make_shared<ProgressFeedback>(io);
    // `source` and `bundles` are locals that the plan's lambdas capture by reference; they outlive
    // the plan only because runTransfer returns before this function does.
    const client::ManagementApi source(opt.sourceToken, opt.sourceRef, io.env,
                                       opt.managementApiBase, *settings, feedback);
    const client::BundleReader bundles(*settings, io.env, io.cwd);
    TransferPlan plan{
        .variant = kMigrateVariant,
        .source = opt.sourceRef,
        .all = opt.all,
        .slug = opt.slug,
        .name = opt.name,
        .targetKey = opt.targetKey,
        .targetUrl = opt.targetUrl,
        .listFunctions = [&] { return source.listFunctions(); },
        .decodeSlugs = [](std::string_view body) { return model::decodeFunctionSlugs(body); },
        .download = [&](const std::string& slug,
                        std::ostream& out) -> std::optional<client::UnpackedBundle> {
            // Each of the three failures prints a warning to `out` and gives nullopt: a transport
            // error, a status other than 200 (with the body shown) and a body that does not
            // unpack.
            auto body = source.functionBody(slug);
            if (body.error) {
                fmt::print(out, "⚠️  Download failed: {}\n", body.error->text());
                return std::nullopt;
            }
            if (body.status != 200) {
                fmt::print(out, "⚠️  Download failed (status code: {}): {}\n", body.status,
                           body.body);
                return std::nullopt;
            }
            // The body is moved into the unpacker, so it cannot be printed after this point.
            auto files = bundles.unpackInPlace(std::move(body.body));
            if (!files) {
                fmt::print(out,
                           "⚠️  Failed to parse ESZIP: {}\n"
                           "Tip: Please ensure Deno is installed locally (https://deno.com)\n",
                           files.error().text());
                return std::nullopt;
            }
            return std::move(*files);
        },
        .settings = *settings,
        .feedback = feedback,
        .report = global.report,
    };
    // The command's exit status is whatever runTransfer returns.
    return runTransfer(plan, io);
}

// fixed text: the short help and each flag's usage
void addMigrateCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                       RunFn<MigrateOptions> run) {
    auto opt = std::make_shared<MigrateOptions>();
    auto& command = parent.add({
        .use = "migrate",
        .shortHelp = "Migrate functions from Vantorel cloud to self-hosted instance",
        .longHelp = std::string(kLong),
        .example = std::string(kExample),
        .run = runner(opt, global, io, std::move(run)),
    });
    // The common flags are bound to the option fields given here; the two source flags are added
    // with their help texts.
    addTransferFlags(
        command, "Migrate", {&opt->slug, &opt->all, &opt->targetKey, &opt->targetUrl, &opt->name},
        {{"source-ref", &opt->sourceRef, "Source project's Project Reference ID (required)"},
         {"source-token", &opt->sourceToken, "Personal Access Token (required)"}});
    // The slug flag exists once addTransferFlags has run; the completer copies the base URL as it
    // stands when the command is registered.
    command.flag("slug")->completeWith(cloudProjectFunctions(io, opt->managementApiBase));
}

}  // namespace ew::cmd
