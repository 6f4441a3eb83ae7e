#include "cmd/commands.hpp"

namespace ew::cmd {

int runSecretsUnset(const SecretsUnsetOptions&, Io& io) {
    io.out << "❌ secrets_unset: not implemented yet\n";
    return 1;
}

}  // namespace ew::cmd
