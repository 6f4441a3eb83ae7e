#include "cmd/transfer.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "client/bundle.hpp"
#include "client/edge_api.hpp"
#include "http/http.hpp"
#include "utils/utils.hpp"

namespace ew::cmd {

const TransferVariant kMigrateVariant{
    .startLine = "🚀 Starting Edge Functions migration\n",
    .sourceLine = "   Source project: {} (Vantorel Cloud)\n",
    .listHeading = "📋 Step 1/3: Getting all functions list...\n",
    .singleHeading = "📋 Step 1/3: Preparing to migrate single function...\n",
    .downloadHeading = "\n📥 Step 2/3: Downloading functions...\n",
    .completed = "🎉 Migration completed!\n",
    .partial = "⚠️  Migration partially completed\n",
    .detailsHeading = "\n📋 Migration Details:\n",
    .closingSourceLine = "\n   Source: {} (Vantorel Cloud)\n",
    .tokenTipOn401 = true,
};

const TransferVariant kSyncVariant{
    .startLine = "🔄 Starting Edge Functions sync\n",
    .sourceLine = "   Source: {}\n",
    .listHeading = "📋 Step 1/3: Getting all functions list from source...\n",
    .singleHeading = "📋 Step 1/3: Preparing to sync single function...\n",
    .downloadHeading = "\n📥 Step 2/3: Downloading functions from source...\n",
    .completed = "🎉 Sync completed!\n",
    .partial = "⚠️  Sync partially completed\n",
    .detailsHeading = "\n📋 Sync Details:\n",
    .closingSourceLine = "\n   Source: {}\n",
    .tokenTipOn401 = false,
};

namespace {

struct DownloadedFunction {
    std::string slug;
    std::vector<model::FileItem> files;
};

// Names in bundles usually start with "/"; deployments want them relative.
std::string_view withoutLeadingSlash(std::string_view name) {
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    return name;
}

// Step 1: the slugs to copy, or nothing after a fatal failure has been printed.
std::optional<std::vector<std::string>> chooseSlugs(const TransferPlan& plan, Io& io) {
    const TransferVariant& v = plan.variant;
    if (!plan.all) {
        io.out << v.singleHeading;
        fmt::print(io.out, "Function: {}\n", plan.slug);
        return std::vector<std::string>{plan.slug};
    }
    io.out << v.listHeading;
    client::Reply list = plan.listFunctions();
    if (list.error) {
        fmt::print(io.out, "❌ Failed to get functions list: {}\n", list.error->text());
        return std::nullopt;
    }
    if (list.status != 200) {
        fmt::print(io.out, "❌ Failed to get functions list (status code: {})\n{}\n", list.status,
                   list.body);
        if (v.tokenTipOn401 && list.status == 401) {
            io.out << "\nTip: Please ensure you are using a valid Personal Access Token\n"
                      "Create at: Vantorel Dashboard > Account > Access Tokens\n";
        }
        return std::nullopt;
    }
    auto slugs = plan.decodeSlugs(list.body);
    if (!slugs) {
        fmt::print(io.out, "❌ Failed to parse functions list: {}\nResponse: {}\n",
                   slugs.error().text(), list.body);
        return std::nullopt;
    }
    if (slugs->empty()) {
        io.out << "❌ No functions found\n";
        return std::nullopt;
    }
    fmt::print(io.out, "✅ Found {} function(s):\n", slugs->size());
    for (const auto& s : *slugs) fmt::print(io.out, "   - {}\n", s);
    return std::move(*slugs);
}

}  // namespace

void addTransferFlags(cli::Command& command, std::string_view verb, const TransferFlags& flags,
                      std::initializer_list<SourceFlag> source) {
    command.textFlag("slug", 's', flags.slug, "Function slug (mutually exclusive with --all)");
    command.switchFlag("all", '\0', flags.all,
                       std::string(verb) + " all functions (mutually exclusive with -s)");
    for (const SourceFlag& f : source) {
        command.textFlag(f.name, '\0', f.value, f.usage);
        command.markRequired(f.name);
    }
    command.textFlag("target-key", '\0', flags.targetKey, "Target instance's API Key (required)");
    command.textFlag("target-url", '\0', flags.targetUrl, "Target instance's URL (required)");
    command.textFlag("name", 'n', flags.name, "Function display name (only for single function)");
    command.markRequired("target-key");
    command.markRequired("target-url");
    command.mutuallyExclusive({"slug", "all"});
    command.oneRequired({"slug", "all"});
}

int runTransfer(const TransferPlan& plan, Io& io) {
    // Every body is unpacked; a reader that cannot be had is refused before any request.
    if (Status reader = client::checkReaderChoice(io.env, io.cwd); !reader) {
        fmt::print(io.out, "❌ {}\n", reader.error().text());
        return 1;
    }
    const TransferVariant& v = plan.variant;
    io.out << v.startLine;
    fmt::print(io.out, fmt::runtime(v.sourceLine), http::redacted(plan.source));
    fmt::print(io.out, "   Target: {}\n\n", http::redacted(plan.targetUrl));

    auto slugs = chooseSlugs(plan, io);
    if (!slugs) return 1;
    const size_t total = slugs->size();

    io.out << v.downloadHeading;
    std::vector<DownloadedFunction> downloaded;
    std::vector<std::string> downloadFailures;
    for (size_t p = 0; p < total; ++p) {
        const std::string& slug = (*slugs)[p];
        fmt::print(io.out, "\n[{}/{}] Downloading: {}\n", p + 1, total, slug);
        auto files = plan.download(slug);
        if (files && files->empty()) io.out << "⚠️  No files found\n";
        if (!files || files->empty()) {
            downloadFailures.push_back(slug);
            continue;
        }
        DownloadedFunction fn{slug, {}};
        fn.files.reserve(files->size());
        for (auto& f : *files) {
            fn.files.push_back({std::string(withoutLeadingSlash(f.name)), std::move(f.content)});
        }
        fmt::print(io.out, "✅ Download successful ({} file(s))\n", fn.files.size());
        downloaded.push_back(std::move(fn));
    }
    if (downloaded.empty()) {
        io.out << "\n❌ All functions failed to download\n";
        return 1;
    }
    fmt::print(io.out, "\n✅ Successfully downloaded {}/{} function(s)\n", downloaded.size(), total);

    io.out << "\n📤 Step 3/3: Deploying to target instance...\n";
    const client::EdgeApi target({plan.targetKey, plan.targetUrl}, io.env, io.cwd);
    size_t successes = 0;
    std::vector<std::string> deployFailures;
    for (size_t q = 0; q < downloaded.size(); ++q) {
        DownloadedFunction& fn = downloaded[q];
        fmt::print(io.out, "\n[{}/{}] Deploying: {}\n", q + 1, downloaded.size(), fn.slug);
        const model::FileItem* entry = utils::findEntrypoint(fn.files);
        if (entry == nullptr) {
            io.out << "⚠️  index.ts file not found\n";
            deployFailures.push_back(fn.slug);
            continue;
        }
        model::DeployMetadata metadata{
            .entrypointPath = std::string(withoutLeadingSlash(entry->name)),
            .name = !plan.all && !plan.name.empty() ? plan.name : fn.slug,
            .verifyJwt = true,
        };
        client::Reply res = target.deployFunction(fn.slug, metadata, std::move(fn.files));
        if (res.error) {
            fmt::print(io.out, "⚠️  Deploy failed: {}\n", res.error->text());
            deployFailures.push_back(fn.slug);
        } else if (res.status == 200 || res.status == 201) {
            io.out << "✅ Deploy successful\n";
            ++successes;
        } else {
            fmt::print(io.out, "⚠️  Deploy failed (status code: {})\n{}\n", res.status,
                       res.body);
            deployFailures.push_back(fn.slug);
        }
    }

    const size_t failures = downloadFailures.size() + deployFailures.size();
    io.out << '\n' << std::string(50, '=') << '\n';
    io.out << (successes == total ? v.completed : v.partial);
    io.out << v.detailsHeading;
    fmt::print(io.out, "   Total: {} function(s)\n   Successful: {}\n   Failed: {}\n", total,
               successes, failures);
    auto printList = [&](std::string_view heading, const std::vector<std::string>& slugs) {
        if (slugs.empty()) return;
        io.out << heading;
        for (const auto& s : slugs) fmt::print(io.out, "   - {}\n", s);
    };
    printList("\n❌ Failed to download:\n", downloadFailures);
    printList("\n❌ Failed to deploy:\n", deployFailures);
    fmt::print(io.out, fmt::runtime(v.closingSourceLine), http::redacted(plan.source));
    fmt::print(io.out, "   Target: {}\n", http::redacted(plan.targetUrl));
    return failures > 0 ? 1 : 0;
}

}  // namespace ew::cmd
