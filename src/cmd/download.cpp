#include <string>

#include "client/download.hpp"
#include "cmd/commands.hpp"
#include "config/config.hpp"
#include "files/file.hpp"
#include "files/path.hpp"
#include "utils/url.hpp"

namespace ew::cmd {
namespace {

// Writes one downloaded file below `dir`, making the directories its name asks for.
Status save(const Io& io, const std::string& dir, const client::DownloadedFile& file) {
    std::string target = files::joinPath({dir, file.name});
    // A name from a bundle is data from the server: it must not place a file anywhere but
    // below the function's own directory.
    if (!files::isBelow(dir, target)) {
        return Error("name leads outside the output directory " + dir);
    }
    std::string parent = files::parentPath(target);
    if (parent != dir) {
        if (Status s = files::makeDirs(parent, io.cwd); !s) return s;
    }
    return files::writeFile(target, file.content, io.cwd);
}

}  // namespace

int runDownload(const DownloadOptions& opt, Io& io) {
    auto cfg = config::load(opt.global.key, opt.global.url, io);
    if (!cfg) {
        io.out << "❌ Configuration load failed: " << cfg.error().text() << "\n";
        return 1;
    }
    std::string url = cfg->apiUrl + "/api/edge-api/v1/projects/default/functions/" +
                      utils::pathSegment(opt.slug) + "/body";

    io.out << "📥 Downloading function: " << opt.slug << "\n";
    auto files = client::NewDownloadClient(cfg->apiKey, std::move(url), io.env, io.cwd).Download();
    if (!files) {
        io.out << "❌ Download failed: " << files.error().text() << "\n";
        return 1;
    }
    if (files->empty()) {
        io.out << "⚠️  No files found\n";
        return 0;
    }

    const std::string dir = files::joinPath({opt.output, opt.slug});
    if (Status s = files::makeDirs(dir, io.cwd); !s) {
        io.out << "❌ Failed to create output directory: " << s.error().text() << "\n";
        return 1;
    }

    io.out << "\n✅ Successfully downloaded " << files->size() << " file(s):\n\n";
    bool allSaved = true;
    for (const auto& file : *files) {
        if (Status s = save(io, dir, file); !s) {
            io.out << "❌ Failed to save file " << file.name << ": " << s.error().text() << "\n";
            allSaved = false;
            continue;
        }
        io.out << "   ✓ " << file.name << " (" << file.content.size() << " bytes)\n";
    }
    io.out << "\n📁 Files saved to: " << dir << "\n";
    // A file that could not be saved is a failed download, even though the others were kept.
    return allSaved ? 0 : 1;
}

}  // namespace ew::cmd
