#include <iostream>
#include <string>
#include <vector>

#include "base/status_line.hpp"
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
    int status = 0;
    {
        ew::StatusLine statusLine(std::cout, std::cerr,
                                  {.out = ew::platform::stdoutIsTerminal(),
                                   .err = ew::platform::stderrIsTerminal(),
                                   .columns = ew::platform::stderrColumns});
        ew::Io io{std::cout, std::cerr, ew::Env::fromProcess(), std::filesystem::current_path(),
                  &statusLine};
        status = ew::cmd::execute(args, io);
    }
    std::cout.flush();
    std::cerr.flush();
    return status;
}
