#include "cmd/commands.hpp"

namespace ew::cmd {

int runMigrate(const MigrateOptions&, Io& io, std::string_view) {
    io.out << "❌ migrate: not implemented yet\n";
    return 1;
}

}  // namespace ew::cmd
