#include "cmd/commands.hpp"

namespace ew::cmd {

int runDownload(const DownloadOptions&, Io& io) {
    io.out << "❌ download: not implemented yet\n";
    return 1;
}

}  // namespace ew::cmd
