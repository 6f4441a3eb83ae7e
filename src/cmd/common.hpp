#pragma once
// What every command shares: the global options, the shape of a run function, and the edge
// API of the configured instance.

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/io.hpp"
#include "cli/command_tree.hpp"
#include "client/edge_api.hpp"
#include "cmd/report.hpp"

namespace ew::cmd {

// Values of the persistent --key and --url flags, and the run's report.
struct GlobalOptions {
    std::string key;
    std::string url;
    // Set for the run of a command by its handler (runReported): the output format and where
    // a JSON document goes. Nothing (a run function called on its own) means text.
    Report* report = nullptr;
};

// What a command does once its command line has been parsed: it prints its own lines and
// returns the exit status. Each add…Command takes one, so a parser test can put its own in
// place and see what the command was given, without anything running.
template <class Options>
using RunFn = std::function<int(const Options& opt, const GlobalOptions& global, Io& io)>;

// The handler of a command's node in the tree: `run` over the command's options, which its
// flags fill as the line is parsed. `takeArgs`, when given, first puts the positional
// arguments into them.
// Runs a command as EDGEWARDEN_OUTPUT asks. For text, `run` prints to io.out as always. For
// json, what it prints there is kept from standard output, which then gets one document. When
// a setting is bad and one of the variables that choose these behaviours is set, the run is
// refused first ("❌ <why>", or the failure document for json); otherwise the command reports
// the bad setting as it always has.
int runReported(const GlobalOptions& global, Io& io,
                const std::function<int(const GlobalOptions&, Io&)>& run);

// Whether the run prints one JSON document.
inline bool jsonOutput(const GlobalOptions& global) {
    return global.report != nullptr && global.report->json();
}

template <class Options>
cli::Handler runner(
    std::shared_ptr<Options> opt, const GlobalOptions& global, Io& io, RunFn<Options> run,
    std::type_identity_t<void (*)(Options&, const std::vector<std::string>&)> takeArgs = nullptr) {
    return [opt = std::move(opt), &global, &io, run = std::move(run),
            takeArgs](const cli::Context& ctx) {
        if (takeArgs != nullptr) takeArgs(*opt, ctx.args);
        return runReported(global, io,
                           [&](const GlobalOptions& g, Io& runIo) { return run(*opt, g, runIo); });
    };
}

// The run's settings, each variable of cmd/environment.hpp that has a reader read once; when
// one is bad, nothing, once "❌ <why>" has been printed. For the commands that check their
// settings first of all (migrate, sync).
std::optional<client::Settings> settingsOrReport(Io& io);

// The run's settings as its report read them, else as the environment names them (the
// defaults when one is bad: the command reports that where it reports a failed request).
client::Settings runSettings(const GlobalOptions& global, const Io& io);

// The edge API of the instance the configuration names, with the run's settings and progress
// feedback; when the configuration cannot be loaded, nothing, once the failure has been
// printed. A bad setting makes every operation fail with its line before anything is sent, so
// each command reports it where it reports a failed request.
std::optional<client::EdgeApi> edgeApiOrReport(const GlobalOptions& global, Io& io);

// How a command words an answer it does not take; each shape is fixed text.
enum class Refusal {
    Response,        // "❌ <failure>", then the status and body as utils::printResponse shows them
    Status,          // "❌ <failure> (status N)"
    StatusAndBody,   // "❌ <failure> (status N)", then the body
    CodeAndContent,  // "❌ <failure>", "Response status code: N", "Response content: <body>"
};

// Whether the reply came with one of the `accepted` statuses. Otherwise prints why not, in the
// command's `shape` ("❌ <failure>: <why>" when no answer came), and returns false.
// The refused status is told to `report`, when given, for its failure document.
bool accepted(const client::Reply& reply, std::initializer_list<int> statuses,
              std::string_view failure, Refusal shape, std::ostream& out, Report* report = nullptr);

// A slug that a folder is named after must be one element of a path, or the files would land
// beside or above the folder meant for them. The error reads "invalid slug \"..\": a folder
// name cannot be \"..\"", a NUL in the slug shown as \0.
Status checkSlugAsFolder(std::string_view slug);

}  // namespace ew::cmd
