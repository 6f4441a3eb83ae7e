#include <iostream>
#include <string>
#include <vector>

#include "cmd/root.hpp"
#include "platform/console.hpp"
#include "platform/interrupt.hpp"
#include "platform/memory.hpp"
#include "process/process.hpp"

int main(int argc, char** argv) {
    // Before anything else, so no thread starts without the signals blocked and no temporary
    // file or child exists that an interruption would not find.
    ew::platform::stopOnInterrupt(ew::process::abandonAll);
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
