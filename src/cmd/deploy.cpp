#include <filesystem>
#include <ostream>
#include <vector>

#include "cmd/commands.hpp"
#include "model/model.hpp"
#include "utils/file.hpp"
#include "utils/utils.hpp"

namespace ew::cmd {
namespace {

void displayConfig(std::ostream& out, const std::string& slug,
                   const model::DeployMetadata& metadata) {
    out << "\n📋 Deploy Configuration:\n";
    out << "   Slug: " << slug << "\n";
    out << "   Name: " << metadata.name << "\n";
    out << "   Entrypoint: " << metadata.entrypointPath << "\n";
    out << "   Verify JWT: " << (metadata.verifyJwt ? "true" : "false") << " (fixed)\n";
}

bool isDirectory(const Io& io, const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(io.resolve(utils::pathFromUtf8(path)), ec);
}

}  // namespace

int runDeploy(const DeployOptions& opt, Io& io) {
    const std::string& slug = opt.functionName;
    const bool customDir = !opt.dir.empty();
    const std::string dir = customDir ? opt.dir : utils::joinPath({"vantorel", "functions", slug});

    auto api = edgeApiOrReport(opt.global, io);
    if (!api) return 1;
    io.out << "📁 Loading directory: " << dir << "\n";
    auto loaded = utils::loadFiles(dir, io);
    if (!loaded) {
        io.out << "❌ Failed to load files: " << loaded.error().text() << "\n";
        return 1;
    }
    std::vector<model::FileItem> files = std::move(*loaded);

    // Code shared between functions sits next to them; an explicit --dir stands alone.
    if (!customDir) {
        const std::string sharedDir = utils::joinPath({"vantorel", "functions", "_shared"});
        if (isDirectory(io, sharedDir)) {
            io.out << "📁 Loading shared directory: " << sharedDir << "\n";
            auto shared = utils::loadFiles(sharedDir, io);
            if (!shared) {
                io.out << "⚠️  Warning: Failed to load shared files: " << shared.error().text()
                       << "\n";
            } else {
                for (auto& f : *shared) {
                    files.push_back({"../_shared/" + f.name, std::move(f.content)});
                }
                io.out << "✅ Loaded " << shared->size() << " shared file(s)\n";
            }
        }
    }

    io.out << "✅ Loaded " << files.size() << " file(s)\n";
    for (const auto& f : files) {
        io.out << "   - " << f.name << " (" << f.content.size() << " bytes)\n";
    }

    const model::FileItem* entry = nullptr;
    for (const auto& f : files) {
        if (utils::baseName(f.name) == "index.ts") {
            entry = &f;
            break;
        }
    }
    if (entry == nullptr) {
        io.out << "❌ index.ts file not found\n";
        return 1;
    }

    model::DeployMetadata metadata{entry->name, opt.name.empty() ? slug : opt.name, true};
    displayConfig(io.out, slug, metadata);

    io.out << "\n⏳ Deploying...\n";
    // Handing the files over lets the upload release each one as it is copied into the body.
    auto result = api->deployFunction(slug, metadata, std::move(files));
    if (result.error) {
        io.out << "❌ Deploy failed: " << result.error->text() << "\n";
        return 1;
    }
    if (result.status != 200 && result.status != 201) {
        io.out << "❌ Deploy failed\n";
        utils::printResponse(io.out, result.status, result.body);
        return 1;
    }
    io.out << "✅ Deploy successful!\n\n";
    utils::printResponse(io.out, result.status, result.body);
    return 0;
}

}  // namespace ew::cmd
