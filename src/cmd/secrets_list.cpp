#include "cmd/commands.hpp"

namespace ew::cmd {

int runSecretsList(const SecretsListOptions&, Io& io) {
    io.out << "❌ secrets_list: not implemented yet\n";
    return 1;
}

}  // namespace ew::cmd
