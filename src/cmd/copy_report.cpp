/*
 * Turns a transfer run's per-function results into text and JSON: it recovers a function's failure
 * from the lines it printed, describes a dry run's planned deployment both as lines and as a JSON
 * object, builds the run's JSON document, and prints the dry-run summary. Outcomes are indexed by
 * place in the slug list, so transferDocument expects at least as many outcomes as slugs. Verdicts
 * index fixed arrays of four counters, so every verdict's integer value must stay below four.
 */
#include "cmd/copy_report.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "client/shown_url.hpp"
#include "cmd/json_document.hpp"

namespace ew::cmd {
namespace {

// The failure a function's lines told, without its mark: from the first warning to the end.
std::string toldFailure(std::string_view lines) {
    // The warning mark is followed by two spaces, and those are dropped with it.
    constexpr std::string_view kMark = "⚠️  ";
    std::size_t at = lines.find(kMark);
    // Without any warning the whole text is kept; with one, later lines stay too. For example,
    // "[1/2] Downloading: a\n⚠️  Download failed: timeout\n" gives "Download failed: timeout".
    std::string_view told = at == std::string_view::npos ? lines : lines.substr(at + kMark.size());
    while (!told.empty() && (told.back() == '\n' || told.back() == ' ')) told.remove_suffix(1);
    return std::string(told);
}

}  // namespace

// Reads everything the function has printed so far, so it must be called after its failure line is
// written.
std::string FunctionLines::failure() const {
    return toldFailure(lines_.str());
}

json::Value plannedDeployDoc(const client::PlannedRequest& request, const std::string& slug,
                             const model::DeployMetadata& metadata,
                             const std::vector<model::FileItem>& files) {
    std::size_t bytes = 0;
    // Total bytes are summed from the contents; names are not counted.
    for (const auto& f : files) bytes += f.content.size();
    return doc::object({{"method", doc::text(request.method)},
                        {"url", doc::text(request.url)},
                        {"slug", doc::text(slug)},
                        {"name", doc::text(metadata.name)},
                        {"entrypoint", doc::text(metadata.entrypointPath)},
                        {"files", doc::number(std::int64_t(files.size()))},
                        {"bytes", doc::number(std::int64_t(bytes))}});
}

// fixed text: the dry run's lines, this tool's own, as fixed once shipped as the rest
void showPlanned(std::ostream& out, const Comparison& c, const client::PlannedRequest* request,
                 const std::string& slug, const model::DeployMetadata& metadata,
                 const std::vector<model::FileItem>& files) {
    // A heading is printed only when its list has entries, so a function with no differences shows
    // none of these lines.
    auto names = [&](std::string_view heading, const std::vector<std::string>& list) {
        if (list.empty()) return;
        out << "   " << heading << ":";
        for (const auto& n : list) out << " " << n;
        out << "\n";
    };
    names("Files added", c.added);
    names("Files removed", c.removed);
    names("Files that differ", c.differ);
    names("Metadata that differs", c.metadata);
    if (c.error) out << "   Could not compare: " << *c.error << "\n";
    // A null request is how the caller marks a function that is unchanged and skipped; the send
    // and size lines are then left out.
    if (request == nullptr) {
        out << "   Would not be deployed (EDGEWARDEN_SYNC_UNCHANGED=skip)\n";
        return;
    }
    std::size_t bytes = 0;
    for (const auto& f : files) bytes += f.content.size();
    fmt::print(out, "   Would send: {} {}\n", request->method, request->url);
    fmt::print(out, "   Slug: {}, name: {}, entrypoint: {}, {} file(s), {} bytes\n", slug,
               metadata.name, metadata.entrypointPath, files.size(), bytes);
}

std::string transferDocument(const TransferPlan& plan, const std::vector<std::string>& slugs,
                             const std::vector<Outcome>& outcomes) {
    json::Value functions = doc::array();
    // The counts array is indexed by verdict; completed counts every outcome whose status is
    // anything other than "failed".
    std::int64_t completed = 0, failed = 0, counts[4] = {};
    for (std::size_t i = 0; i < slugs.size(); ++i) {
        const Outcome& o = outcomes[i];
        json::Value f = doc::object({{"slug", doc::text(slugs[i])}});
        if (plan.settings.dryRun) {
            const Comparison* c = o.comparison ? &*o.comparison : nullptr;
            // An Unknown verdict, or no comparison at all, gives a null plan and is left out of
            // the new, changed and unchanged counts.
            const bool judged = c != nullptr && c->verdict != Verdict::Unknown;
            if (judged) ++counts[static_cast<int>(c->verdict)];
            f.object.push_back({"plan", judged ? doc::text(verdictWord(c->verdict)) : doc::null()});
            f.object.push_back(
                {"changes", c != nullptr && c->verdict == Verdict::Changed
                                ? doc::object({{"added", doc::texts(c->added)},
                                               {"removed", doc::texts(c->removed)},
                                               {"differ", doc::texts(c->differ)},
                                               {"metadata", doc::texts(c->metadata)}})
                                : doc::null()});
            // Only planned deployments carry a request; a skipped or failed function gets null
            // here.
            f.object.push_back({"deploy", o.request ? *o.request : doc::null()});
        } else {
            f.object.push_back({"status", doc::text(o.status)});
        }
        if (o.status == "failed")
            ++failed;
        else
            ++completed;
        f.object.push_back({"step", o.step ? doc::text(*o.step) : doc::null()});
        f.object.push_back({"error", doc::textOrNull(o.error)});
        functions.array.push_back(std::move(f));
    }
    json::Value d = doc::object({{"source", doc::text(client::shownUrl(plan.source))},
                                 {"target", doc::text(client::shownUrl(plan.targetUrl))}});
    // The two modes give different keys: the verdict counts in a dry run, and completed otherwise;
    // failed appears in both.
    if (plan.settings.dryRun) d.object.push_back({"dry_run", doc::boolean(true)});
    d.object.push_back({"functions", std::move(functions)});
    if (plan.settings.dryRun) {
        d.object.push_back({"new", doc::number(counts[static_cast<int>(Verdict::New)])});
        d.object.push_back({"changed", doc::number(counts[static_cast<int>(Verdict::Changed)])});
        d.object.push_back(
            {"unchanged", doc::number(counts[static_cast<int>(Verdict::Unchanged)])});
    } else {
        d.object.push_back({"completed", doc::number(completed)});
    }
    d.object.push_back({"failed", doc::number(failed)});
    return doc::write(d);
}

void printSlugList(std::ostream& out, std::string_view heading,
                   const std::vector<std::string>& slugs) {
    if (slugs.empty()) return;
    out << heading;
    for (const auto& s : slugs) fmt::print(out, "   - {}\n", s);
}

int printPlanSummary(const TransferPlan& plan, const std::vector<Outcome>& outcomes,
                     const std::vector<std::string>& downloadFailures, Io& io) {
    // Here every comparison is counted, Unknown included, but the Unknown slot is never printed,
    // so the printed counts can add up to less than the total.
    std::size_t counts[4] = {};
    std::size_t failed = 0;
    for (const auto& o : outcomes) {
        // The total below is outcomes.size(), so it includes functions that failed to download,
        // even though only those marked "failed" are counted as failures.
        if (o.status == "failed") ++failed;
        if (o.comparison) ++counts[static_cast<int>(o.comparison->verdict)];
    }
    io.out << '\n' << std::string(50, '=') << '\n';
    io.out << "📝 Dry run: nothing was deployed\n\n📋 Plan:\n";
    fmt::print(io.out,
               "   Total: {} function(s)\n   New: {}\n   Changed: {}\n   Unchanged: {}\n"
               "   Failed: {}\n",
               outcomes.size(), counts[static_cast<int>(Verdict::New)],
               counts[static_cast<int>(Verdict::Changed)],
               counts[static_cast<int>(Verdict::Unchanged)], failed);
    printSlugList(io.out, "\n❌ Failed to download:\n", downloadFailures);
    fmt::print(io.out, fmt::runtime(plan.variant.closingSourceLine), client::shownUrl(plan.source));
    fmt::print(io.out, "   Target: {}\n", client::shownUrl(plan.targetUrl));
    // The exit status is 1 as soon as any outcome is marked "failed", and 0 otherwise.
    return failed > 0 ? 1 : 0;
}

}  // namespace ew::cmd
