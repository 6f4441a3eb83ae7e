#include <fmt/format.h>
#include <fmt/ostream.h>

#include "client/list.hpp"
#include "cmd/commands.hpp"
#include "cmd/transfer.hpp"
#include "model/model.hpp"
#include "utils/url.hpp"

namespace ew::cmd {

int runSync(const SyncOptions& opt, Io& io) {
    const std::string functionsURL = opt.sourceUrl + "/api/edge-api/v1/projects/default/functions";
    TransferPlan plan{
        .variant = kSyncVariant,
        .source = opt.sourceUrl,
        .all = opt.all,
        .slug = opt.slug,
        .name = opt.name,
        .targetKey = opt.targetKey,
        .targetUrl = opt.targetUrl,
        .listFunctions =
            [&] { return client::NewListClient(opt.sourceKey, functionsURL, io.env).List(); },
        // Every field of the records is decoded, so one of the wrong kind fails the list.
        .decodeSlugs =
            [](std::string_view body) { return slugsOf(model::decodeFunctionList(body)); },
        .download =
            [&](const std::string& slug) -> std::optional<std::vector<client::DownloadedFile>> {
            auto files = client::NewDownloadClient(
                             opt.sourceKey, functionsURL + "/" + utils::pathSegment(slug) + "/body",
                             io.env, io.cwd)
                             .Download();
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
