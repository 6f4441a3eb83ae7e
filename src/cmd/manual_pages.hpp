#pragma once

#include <string>
#include <vector>

#include "cli/roff.hpp"

namespace ew::cmd {

// The program's manual pages, made from the same command tree the command line runs: one for
// edgewarden and one for each of its commands. `date` is shown in every page's footer.
std::vector<cli::ManualPage> manualPages(std::string date);

}  // namespace ew::cmd
