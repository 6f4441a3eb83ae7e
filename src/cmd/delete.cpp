#include "cmd/commands.hpp"

namespace ew::cmd {

int runDelete(const DeleteOptions&, Io& io) {
    io.out << "❌ delete: not implemented yet\n";
    return 1;
}

}  // namespace ew::cmd
