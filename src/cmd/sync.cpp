#include <fmt/format.h>
#include <fmt/ostream.h>

#include "client/edge_api.hpp"
#include "cmd/commands.hpp"
#include "cmd/transfer.hpp"
#include "model/model.hpp"

namespace ew::cmd {

int runSync(const SyncOptions& opt, Io& io) {
    const client::EdgeApi source({opt.sourceKey, opt.sourceUrl}, io.env, io.cwd);
    TransferPlan plan{
        .variant = kSyncVariant,
        .source = opt.sourceUrl,
        .all = opt.all,
        .slug = opt.slug,
        .name = opt.name,
        .targetKey = opt.targetKey,
        .targetUrl = opt.targetUrl,
        .listFunctions = [&] { return source.listFunctions(); },
        // Every field of the records is decoded, so one of the wrong kind fails the list.
        .decodeSlugs =
            [](std::string_view body) { return slugsOf(model::decodeFunctionList(body)); },
        .download = [&](const std::string& slug) -> std::optional<std::vector<model::FileItem>> {
            auto files = source.downloadFunction(slug);
            if (!files) {
                fmt::print(io.out, "⚠️  Download failed: {}\n", files.error().text());
                return std::nullopt;
            }
            return std::move(*files);
        },
    };
    return runTransfer(plan, io);
}

}  // namespace ew::cmd
