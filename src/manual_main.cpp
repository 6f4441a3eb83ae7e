// A program of the build, not of the package: writes the manual pages of edgewarden into a
// folder, so the pages come from the same command tree as the help.
//   edgewarden-manual <folder> <date>
#include <iostream>
#include <string>

#include "cmd/manual_pages.hpp"
#include "files/path.hpp"
#include "files/read_write.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: edgewarden-manual <folder> <date>\n";
        return 2;
    }
    const std::string folder = argv[1];
    if (ew::Status made = ew::files::makeDirs(folder); !made) {
        std::cerr << made.error().text() << '\n';
        return 1;
    }
    for (const ew::cli::ManualPage& page : ew::cmd::manualPages(argv[2])) {
        auto written =
            ew::files::writeFile(ew::files::joinPath({folder, page.fileName}), page.text);
        if (!written) {
            std::cerr << written.error().text() << '\n';
            return 1;
        }
    }
    return 0;
}
