#pragma once

#include <string>

#include "cmd/common.hpp"

namespace ew::cmd {

struct DownloadOptions {
    std::string slug;
    std::string output = ".";
};

int runDownload(const DownloadOptions& opt, const GlobalOptions& global, Io& io);

void addDownloadCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                        RunFn<DownloadOptions> run = runDownload);

}  // namespace ew::cmd
