#include "cmd/commands.hpp"

namespace ew::cmd {

int runSecretsSet(const SecretsSetOptions&, Io& io) {
    io.out << "❌ secrets_set: not implemented yet\n";
    return 1;
}

}  // namespace ew::cmd
