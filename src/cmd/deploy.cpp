#include "cmd/commands.hpp"

namespace ew::cmd {

int runDeploy(const DeployOptions&, Io& io) {
    io.out << "❌ deploy: not implemented yet\n";
    return 1;
}

}  // namespace ew::cmd
