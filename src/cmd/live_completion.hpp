#pragma once
// Completion of the names an instance knows: function slugs and secret names, asked of the
// instance while the user waits at the prompt.

#include <chrono>
#include <string>

#include "base/io.hpp"
#include "cli/command_tree.hpp"

namespace ew::cmd {

// How long one completion may wait for the instance, from the first byte sent to the last
// one read; about what a user waits at a prompt before pressing the key again.
inline constexpr std::chrono::milliseconds kCompletionTime{2000};

// Each completer sends one request, without retrying and bounded by kCompletionTime. No
// configuration, an unreachable instance, a refusal and a body that does not read as expected
// all give no candidates, and nothing is printed: the shell is drawing the user's line.

// The functions of the instance the line configures, as the command would configure it (the
// environment, then --key/--url on the line, then .env), each slug described by its name.
cli::Completer configuredFunctions(const Io& io);
// The secret names of the instance the line configures.
cli::Completer configuredSecrets(const Io& io);
// The functions of the self-hosted instance named by --source-key and --source-url on the line.
cli::Completer sourceInstanceFunctions(const Io& io);
// The functions of the hosted project named by --source-ref and --source-token on the line,
// through the management API at `managementApiBase`.
cli::Completer cloudProjectFunctions(const Io& io, std::string managementApiBase);

}  // namespace ew::cmd
