#include "cmd/deploy.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command_tree.hpp"
#include "client/planned.hpp"
#include "cmd/json_document.hpp"
#include "files/path.hpp"
#include "files/read_write.hpp"
#include "model/model.hpp"
#include "utils/response.hpp"
#include "utils/source_files.hpp"

namespace ew::cmd {
namespace {

// fixed text: the help texts below
constexpr std::string_view kLong =
    "Deploy an Edge Function to Vantorel.\n\n"
    "By default, looks for functions in vantorel/functions/<function-name> directory.\n"
    "You can override the directory using the -d flag.";
constexpr std::string_view kExample =
    "  # Deploy a function from vantorel/functions/hello-world\n"
    "  edgewarden deploy hello-world\n\n"
    "  # Deploy with a custom name\n"
    "  edgewarden deploy hello-world -n \"My Hello Function\"\n\n"
    "  # Deploy from a custom directory\n"
    "  edgewarden deploy my-function -d ./custom/path\n\n"
    "  # Specify full configuration\n"
    "  edgewarden deploy my-function -k YOUR_KEY -u YOUR_URL";

void displayConfig(std::ostream& out, const std::string& slug,
                   const model::DeployMetadata& metadata) {
    out << "\n📋 Deploy Configuration:\n";
    out << "   Slug: " << slug << "\n";
    out << "   Name: " << metadata.name << "\n";
    out << "   Entrypoint: " << metadata.entrypointPath << "\n";
    out << "   Verify JWT: " << (metadata.verifyJwt ? "true" : "false") << " (fixed)\n";
}

// What a dry run prints in place of the deployment.
void showPlannedDeploy(std::ostream& out, const client::PlannedRequest& request,
                       const std::string& slug, const model::DeployMetadata& metadata,
                       std::size_t files, std::size_t bytes) {
    out << "\n📝 Dry run, nothing sent. Would send: " << request.method << " " << request.url
        << "\n";
    out << "   Slug: " << slug << "\n";
    out << "   Name: " << metadata.name << "\n";
    out << "   Entrypoint: " << metadata.entrypointPath << "\n";
    out << "   Files: " << files << " (" << bytes << " bytes)\n";
}

bool isDirectory(const Io& io, const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(files::systemPath(path, io.cwd), ec);
}

}  // namespace

// fixed text: every line it prints by default
int runDeploy(const DeployOptions& opt, const GlobalOptions& global, Io& io) {
    const std::string& slug = opt.functionName;
    const bool customDir = !opt.dir.empty();
    const std::string dir = customDir ? opt.dir : files::joinPath({"vantorel", "functions", slug});

    auto api = edgeApiOrReport(global, io);
    if (!api) return 1;

    io.out << "📁 Loading directory: " << dir << "\n";
    // The contents stay on disk: the upload reads each file as the request reaches it.
    auto loaded = utils::listFiles(dir, io);
    if (!loaded) {
        io.out << "❌ Failed to load files: " << loaded.error().text() << "\n";
        return 1;
    }
    std::vector<model::FileOnDisk> files = std::move(*loaded);
    // The function's own index.ts is chosen before the shared files join, however deep it sits;
    // a shared one serves only a function that has none.
    std::optional<std::string> entrypoint;
    if (const auto* own = utils::findEntrypoint(files)) entrypoint = own->name;

    // Code shared between functions sits next to them; an explicit --dir stands alone.
    if (!customDir) {
        const std::string sharedDir = files::joinPath({"vantorel", "functions", "_shared"});
        if (isDirectory(io, sharedDir)) {
            io.out << "📁 Loading shared directory: " << sharedDir << "\n";
            auto shared = utils::listFiles(sharedDir, io);
            if (!shared) {
                io.out << "⚠️  Warning: Failed to load shared files: " << shared.error().text()
                       << "\n";
            } else {
                for (auto& f : *shared) {
                    f.name = "../_shared/" + f.name;
                    files.push_back(std::move(f));
                }
                io.out << "✅ Loaded " << shared->size() << " shared file(s)\n";
            }
        }
    }

    io.out << "✅ Loaded " << files.size() << " file(s)\n";
    for (const auto& f : files) {
        io.out << "   - " << f.name << " (" << f.size << " bytes)\n";
    }

    if (!entrypoint) {
        if (const auto* shared = utils::findEntrypoint(files)) entrypoint = shared->name;
    }
    if (!entrypoint) {
        io.out << "❌ index.ts file not found\n";
        return 1;
    }

    model::DeployMetadata metadata{*entrypoint, opt.name.empty() ? slug : opt.name, true};
    displayConfig(io.out, slug, metadata);

    std::size_t bytes = 0;
    for (const auto& f : files) bytes += f.size;
    const std::size_t count = files.size();
    auto summary = [&](std::initializer_list<std::pair<std::string_view, json::Value>> more) {
        json::Value d = doc::object({{"slug", doc::text(slug)},
                                     {"entrypoint", doc::text(metadata.entrypointPath)},
                                     {"files", doc::number(std::int64_t(count))},
                                     {"bytes", doc::number(std::int64_t(bytes))}});
        for (const auto& [key, value] : more) d.object.push_back({std::string(key), value});
        return doc::write(d);
    };
    if (runSettings(global, io).dryRun) {
        auto request = client::plannedDeploy(api->apiUrl(), slug);
        showPlannedDeploy(io.out, request, slug, metadata, count, bytes);
        if (jsonOutput(global)) {
            global.report->document(summary({{"name", doc::text(metadata.name)},
                                             {"dry_run", doc::boolean(true)},
                                             {"method", doc::text(request.method)},
                                             {"url", doc::text(request.url)}}));
        }
        return 0;
    }

    io.out << "\n⏳ Deploying...\n";
    auto reply = api->deployFromDisk(slug, metadata, std::move(files));
    if (!accepted(reply, {200, 201}, "Deploy failed", Refusal::Response, io.out, global.report)) {
        return 1;
    }
    if (jsonOutput(global)) {
        global.report->document(summary(
            {{"status", doc::number(reply.status)}, {"response", doc::parsedOrText(reply.body)}}));
    }
    io.out << "✅ Deploy successful!\n\n";
    utils::printResponse(io.out, reply.status, reply.body);
    return 0;
}

// fixed text: the short help and each flag's usage
void addDeployCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                      RunFn<DeployOptions> run) {
    auto opt = std::make_shared<DeployOptions>();
    auto& command = parent.add({
        .use = "deploy <function-name>",
        .shortHelp = "Deploy an Edge Function",
        .longHelp = std::string(kLong),
        .example = std::string(kExample),
        .args = cli::ArgRule::exactly(1),
        .run = runner(opt, global, io, std::move(run),
                      [](DeployOptions& o, const std::vector<std::string>& args) {
                          o.functionName = args.front();
                      }),
    });
    command.textFlag("dir", 'd', &opt->dir,
                     "Directory containing function files (default: "
                     "vantorel/functions/<function-name>)");
    command.textFlag("name", 'n', &opt->name, "Function display name");
}

}  // namespace ew::cmd
