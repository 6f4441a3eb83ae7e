#include "cmd/commands.hpp"

namespace ew::cmd {

int runSync(const SyncOptions&, Io& io) {
    io.out << "❌ sync: not implemented yet\n";
    return 1;
}

}  // namespace ew::cmd
