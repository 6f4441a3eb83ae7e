#include "cmd/commands.hpp"
#include "utils/utils.hpp"

namespace ew::cmd {

int runDelete(const DeleteOptions& opt, Io& io) {
    auto api = edgeApiOrReport(opt.global, io);
    if (!api) return 1;
    io.out << "🗑️  Deleting function: " << opt.slug << "\n";
    auto result = api->deleteFunction(opt.slug);
    if (result.error) {
        io.out << "❌ Delete failed: " << result.error->text() << "\n";
        return 1;
    }
    if (result.status != 200 && result.status != 204) {
        io.out << "❌ Delete failed\n";
        utils::printResponse(io.out, result.status, result.body);
        return 1;
    }
    io.out << "✅ Delete successful!\n";
    if (!result.body.empty()) {
        io.out << "\n";
        utils::printResponse(io.out, result.status, result.body);
    }
    return 0;
}

}  // namespace ew::cmd
