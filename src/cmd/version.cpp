#include "cmd/commands.hpp"

namespace ew::cmd {

int runVersion(Io& io) {
    io.out << "edgewarden version 0.0.2\nKVT Vantorel Edge Functions Management Tool\n";
    return 0;
}

}  // namespace ew::cmd
