#pragma once

namespace ew::cli {
class Command;
}

namespace ew::cmd {

// Adds the `secrets` group below `parent`, without its subcommands, and returns it.
cli::Command& addSecretsCommand(cli::Command& parent);

}  // namespace ew::cmd
