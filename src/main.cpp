#include <iostream>
#include <string>
#include <vector>

#include "cmd/root.hpp"
#include "platform/console.hpp"
#include "platform/memory.hpp"

int main(int argc, char** argv) {
    ew::platform::shareOneHeap();
    ew::platform::prepareConsole();
    std::vector<std::string> args = ew::platform::commandLineArguments(argc, argv);
    ew::Io io{std::cout, std::cerr, ew::Env::fromProcess(), std::filesystem::current_path(),
              ew::platform::stderrIsTerminal()};
    int status = ew::cmd::execute(args, io);
    std::cout.flush();
    std::cerr.flush();
    return status;
}
