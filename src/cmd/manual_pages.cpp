/*
 * Builds the program's manual pages from the command tree the command line uses, together with a
 * fixed description of the .env file, the exit statuses and the environment variables listed in
 * kEnvironment. The tree is built against a throwaway stream and a default environment, and none
 * of its commands runs.
 */
#include "cmd/manual_pages.hpp"

#include <sstream>

#include "cmd/environment.hpp"
#include "cmd/root.hpp"
#include "program_version.hpp"

namespace ew::cmd {

std::vector<cli::ManualPage> manualPages(std::string date) {
    cli::ManualInfo info{
        .source = "edgewarden " + std::string(kVersion),
        .date = std::move(date),
        .files = {{".env",
                   "Read in the current working directory by list, delete, deploy, download, the "
                   "secrets commands and the completion of slugs and secret names: lines "
                   "NAME=VALUE give VANTOREL_API_KEY and VANTOREL_API_URL when neither the "
                   "environment nor --key and --url does. Blank lines and lines starting with # "
                   "are skipped; blanks around names and values are removed, quotes stay part "
                   "of a value."}},
        .exitStatus = {{"0", "Success, and after help."},
                       {"1",
                        "A command-line error, reported on standard error with the command's "
                        "usage, or a failure of the command, reported on standard output."}},
    };
    // One environment entry per kEnvironment element, kept in that order.
    for (const EnvironmentVariable& v : kEnvironment) {
        info.environment.push_back({std::string(v.name), std::string(v.meaning)});
    }

    // The tree as a command line sees it; nothing in it runs.
    std::ostringstream unused;
    Io io{unused, unused, Env(), {}};
    GlobalOptions global;
    auto root = commandTree(global, io);
    // commandTree does not add the default commands, so they are added here for their pages to be
    // made too.
    cli::addDefaultCommands(*root);
    return cli::manualPages(*root, info);
}

}  // namespace ew::cmd
