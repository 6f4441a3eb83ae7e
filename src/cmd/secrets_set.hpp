#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"
#include "cmd/common.hpp"
#include "model/model.hpp"

namespace ew::cmd {

struct SecretsSetOptions {
    std::vector<std::string> args;  // the positional arguments: NAME=VALUE pairs
    std::string envFile;
};

int runSecretsSet(const SecretsSetOptions& opt, const GlobalOptions& global, Io& io);

void addSecretsSetCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                          RunFn<SecretsSetOptions> run = runSecretsSet);

// Reads NAME=VALUE lines from the file the user named (resolved against io.cwd). Strict: the
// first line that is not empty, a comment or an assignment, or that names a reserved secret,
// ends the reading with an error naming it. One pair of matching quotes around a value is
// removed.
Result<std::vector<model::SecretRequest>> loadSecretsFromFile(const std::string& path,
                                                              const Io& io);

}  // namespace ew::cmd
