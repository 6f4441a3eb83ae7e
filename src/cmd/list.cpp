#include "cmd/commands.hpp"

namespace ew::cmd {

int runList(const ListOptions&, Io& io) {
    io.out << "❌ list: not implemented yet\n";
    return 1;
}

}  // namespace ew::cmd
