#pragma once

#include <string>

#include "cmd/common.hpp"

namespace ew::cmd {

struct SyncOptions {
    std::string slug{};
    bool all = false;
    std::string sourceKey{};
    std::string sourceUrl{};
    std::string targetKey{};
    std::string targetUrl{};
    std::string name{};
};

int runSync(const SyncOptions& opt, const GlobalOptions& global, Io& io);

void addSyncCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                    RunFn<SyncOptions> run = runSync);

}  // namespace ew::cmd
