#include "cmd/download.hpp"

#include <memory>
#include <string>
#include <unordered_set>

#include "cli/command_tree.hpp"
#include "client/bundle.hpp"
#include "client/edge_api.hpp"
#include "cmd/json_document.hpp"
#include "cmd/live_completion.hpp"
#include "files/path.hpp"
#include "files/read_write.hpp"
#include "model/model.hpp"

namespace ew::cmd {
namespace {

// fixed text: the help texts below
constexpr std::string_view kLong =
    "Download the source code files of a deployed Edge Function from Vantorel.\n\n"
    "Downloaded files will be automatically decompressed (brotli) and parsed from eszip "
    "format,\n"
    "then saved to the specified directory.\n\n"
    "Note: This feature requires Deno runtime to be installed.";
constexpr std::string_view kExample =
    "  # Download function to current directory\n"
    "  edgewarden download -s my-function\n\n"
    "  # Download function to specified directory\n"
    "  edgewarden download -s my-function -o ./downloaded-functions\n\n"
    "  # Download with full configuration\n"
    "  edgewarden download -s my-function -o ./output -k YOUR_KEY -u YOUR_URL";

// Writes one downloaded file below `dir`, making the directories its name asks for unless
// they are among those `made` already, which it records.
Status save(const Io& io, const std::string& dir, const client::FileView& file,
            std::unordered_set<std::string>& made) {
    std::string target = files::joinPath({dir, file.name});
    // A name from a bundle is data from the server: it must not place a file anywhere but
    // below the function's own directory.
    if (!files::isBelow(dir, target)) {
        return Error("name leads outside the output directory " + dir);
    }
    std::string parent = files::parentPath(target);
    // Many files share a folder: each is made, and its parents checked, once per download.
    if (!made.contains(parent)) {
        if (Status s = files::makeDirs(parent, io.cwd); !s) return s;
        made.insert(std::move(parent));
    }
    return files::writeFile(target, file.content, io.cwd);
}

}  // namespace

// fixed text: every line it prints by default
int runDownload(const DownloadOptions& opt, const GlobalOptions& global, Io& io) {
    auto api = edgeApiOrReport(global, io);
    if (!api) return 1;
    // Refused before the request, so nothing is fetched that could not be saved.
    if (Status s = checkSlugAsFolder(opt.slug); !s) {
        io.out << "❌ Download refused: " << s.error().text() << "\n";
        return 1;
    }

    io.out << "📥 Downloading function: " << opt.slug << "\n";
    // The files are views into the unpacked bundle: each content is written from there.
    int refused = 0;
    auto unpacked = api->downloadFiles(opt.slug, &refused);
    if (!unpacked) {
        if (refused != 0 && jsonOutput(global)) global.report->status(refused);
        io.out << "❌ Download failed: " << unpacked.error().text() << "\n";
        return 1;
    }
    const std::vector<client::FileView>* downloaded = &unpacked->files;
    if (downloaded->empty()) {
        if (jsonOutput(global)) {
            global.report->document(doc::write(doc::object({{"slug", doc::text(opt.slug)},
                                                            {"directory", doc::null()},
                                                            {"files", doc::array()}})));
        }
        io.out << "⚠️  No files found\n";
        return 0;
    }

    const std::string dir = files::joinPath({opt.output, opt.slug});
    if (Status s = files::makeDirs(dir, io.cwd); !s) {
        io.out << "❌ Failed to create output directory: " << s.error().text() << "\n";
        return 1;
    }

    io.out << "\n✅ Successfully downloaded " << downloaded->size() << " file(s):\n\n";
    bool allSaved = true;
    std::unordered_set<std::string> made{dir};
    json::Value saved = doc::array();
    for (const auto& file : *downloaded) {
        if (Status s = save(io, dir, file, made); !s) {
            io.out << "❌ Failed to save file " << file.name << ": " << s.error().text() << "\n";
            allSaved = false;
            continue;
        }
        saved.array.push_back(
            doc::object({{"path", doc::text(file.name)},
                         {"bytes", doc::number(std::int64_t(file.content.size()))}}));
        io.out << "   ✓ " << file.name << " (" << file.content.size() << " bytes)\n";
    }
    io.out << "\n📁 Files saved to: " << dir << "\n";
    // A file that could not be saved fails the run: its failure document tells which.
    if (jsonOutput(global) && allSaved) {
        global.report->document(doc::write(doc::object({{"slug", doc::text(opt.slug)},
                                                        {"directory", doc::text(dir)},
                                                        {"files", std::move(saved)}})));
    }
    // A file that could not be saved is a failed download, even though the others were kept.
    return allSaved ? 0 : 1;
}

// fixed text: the short help and each flag's usage
void addDownloadCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                        RunFn<DownloadOptions> run) {
    auto opt = std::make_shared<DownloadOptions>();
    auto& command = parent.add({
        .use = "download",
        .shortHelp = "Download Edge Function source code",
        .longHelp = std::string(kLong),
        .example = std::string(kExample),
        .run = runner(opt, global, io, std::move(run)),
    });
    command.textFlag("slug", 's', &opt->slug, "Function slug (required)")
        .completeWith(configuredFunctions(io));
    command.textFlag("output", 'o', &opt->output, "Output directory", ".");
    command.markRequired("slug");
}

}  // namespace ew::cmd
