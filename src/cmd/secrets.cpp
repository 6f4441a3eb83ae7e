#include "cmd/secrets.hpp"

#include <string>
#include <string_view>

#include "cli/command_tree.hpp"

namespace ew::cmd {
namespace {

// fixed text: the help texts below
constexpr std::string_view kLong =
    "Manage secrets for your Vantorel Edge Functions.\n\t\n"
    "Secrets are encrypted environment variables that are available to your functions at "
    "runtime.";

}  // namespace

cli::Command& addSecretsCommand(cli::Command& parent) {
    return parent.add({
        .use = "secrets",
        .shortHelp = "Manage Edge Function secrets",
        .longHelp = std::string(kLong),
    });
}

}  // namespace ew::cmd
