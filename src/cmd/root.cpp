#include "cmd/commands.hpp"

namespace ew::cmd {

int Execute(std::span<const std::string>, Io& io) {
    io.err << "not implemented yet\n";
    return 1;
}

}  // namespace ew::cmd
