#pragma once
// What every command shares: the global options, the shape of a run function, and the edge
// API of the configured instance.

#include <functional>
#include <optional>
#include <string>

#include "base/io.hpp"
#include "client/edge_api.hpp"

namespace ew::cli {
class Command;
}

namespace ew::cmd {

// Values of the persistent --key and --url flags.
struct GlobalOptions {
    std::string key;
    std::string url;
};

// What a command does once its command line has been parsed: it prints its own lines and
// returns the exit status. Each add…Command takes one, so a parser test can put its own in
// place and see what the command was given, without anything running.
template <class Options>
using RunFn = std::function<int(const Options& opt, const GlobalOptions& global, Io& io)>;

// The edge API of the instance the configuration names; when the configuration cannot be
// loaded, nothing, once the failure has been printed.
std::optional<client::EdgeApi> edgeApiOrReport(const GlobalOptions& global, Io& io);

}  // namespace ew::cmd
