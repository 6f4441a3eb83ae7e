#include "platform/console.hpp"

#include <ios>

namespace ew::platform {

void prepareConsole() {
    std::ios::sync_with_stdio(false);
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

}  // namespace ew::platform
