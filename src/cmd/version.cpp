#include "cmd/version.hpp"

#include <memory>
#include <string>
#include <string_view>

#include "cli/command_tree.hpp"
#include "cmd/json_document.hpp"
#include "program_version.hpp"

namespace ew::cmd {
namespace {

constexpr std::string_view kLong = "Display the current version of edgewarden.";  // fixed text

}  // namespace

// fixed text: both lines
int runVersion(const VersionOptions&, const GlobalOptions& global, Io& io) {
    if (jsonOutput(global)) {
        global.report->document(doc::write(doc::object({{"version", doc::text(kVersion)}})));
    }
    io.out << "edgewarden version " << kVersion
           << "\nKVT Vantorel Edge Functions Management Tool\n";
    return 0;
}

// fixed text
void addVersionCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                       RunFn<VersionOptions> run) {
    auto opt = std::make_shared<VersionOptions>();
    parent.add({
        .use = "version",
        .shortHelp = "Show version information",
        .longHelp = std::string(kLong),
        .run = runner(opt, global, io, std::move(run)),
    });
}

}  // namespace ew::cmd
