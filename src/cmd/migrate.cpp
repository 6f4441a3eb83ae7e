#include <fmt/format.h>
#include <fmt/ostream.h>

#include "client/bundle.hpp"
#include "client/management_api.hpp"
#include "cmd/commands.hpp"
#include "cmd/transfer.hpp"
#include "model/model.hpp"

namespace ew::cmd {

int runMigrate(const MigrateOptions& opt, Io& io, std::string_view managementApiBase) {
    const client::ManagementApi source(opt.sourceToken, opt.sourceRef, io.env, managementApiBase);
    TransferPlan plan{
        .variant = kMigrateVariant,
        .source = opt.sourceRef,
        .all = opt.all,
        .slug = opt.slug,
        .name = opt.name,
        .targetKey = opt.targetKey,
        .targetUrl = opt.targetUrl,
        .listFunctions = [&] { return source.listFunctions(); },
        .decodeSlugs = [](std::string_view body) { return model::decodeFunctionSlugs(body); },
        .download = [&](const std::string& slug) -> std::optional<std::vector<model::FileItem>> {
            auto body = source.functionBody(slug);
            if (body.error) {
                fmt::print(io.out, "⚠️  Download failed: {}\n", body.error->text());
                return std::nullopt;
            }
            if (body.status != 200) {
                fmt::print(io.out, "⚠️  Download failed (status code: {}): {}\n", body.status,
                           body.body);
                return std::nullopt;
            }
            auto files = client::unpackBundle(body.body, io.env, io.cwd);
            if (!files) {
                fmt::print(io.out,
                           "⚠️  Failed to parse ESZIP: {}\n"
                           "Tip: Please ensure Deno is installed locally (https://deno.com)\n",
                           files.error().text());
                return std::nullopt;
            }
            return std::move(*files);
        },
    };
    return runTransfer(plan, io);
}

}  // namespace ew::cmd
