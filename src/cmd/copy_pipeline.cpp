#include "cmd/copy_pipeline.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "client/edge_api.hpp"
#include "client/planned.hpp"
#include "client/shown_url.hpp"
#include "cmd/common.hpp"
#include "cmd/copy_report.hpp"
#include "cmd/target_copy.hpp"
#include "files/path.hpp"
#include "files/reader.hpp"
#include "platform/memory.hpp"
#include "process/process.hpp"
#include "utils/source_files.hpp"

namespace ew::cmd {

// fixed text: both variants' lines, and every line the run below prints by default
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

// Names in bundles usually start with "/"; deployments want them relative.
std::string_view withoutLeadingSlash(std::string_view name) {
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    return name;
}

// A downloaded function waiting for its deployment: the names and sizes of its files in
// memory, their contents one after another in a file of its own in the run's private folder.
// All downloads end before the first deployment starts, so without this a run would hold every
// function of the source in memory at once; with it, only those being downloaded or deployed.
struct DownloadedFunction {
    std::string slug;
    std::vector<std::pair<std::string, std::size_t>> files;
    process::TempFile contents;
};

// Moves the files' contents to disk; the bundle they were unpacked from is released with
// `files` once all are written.
Result<DownloadedFunction> holdOnDisk(const process::PrivateDir& dir, const std::string& slug,
                                      client::UnpackedBundle files) {
    auto contents = process::createTempFile(dir.path(), "function-", "");
    if (!contents) {
        return wrap("failed to keep the function until its deployment", contents.error());
    }
    DownloadedFunction fn{slug, {}, std::move(*contents)};
    fn.files.reserve(files.files.size());
    for (const auto& f : files.files) {
        if (Status w = fn.contents.write(f.content); !w) {
            return wrap("failed to keep the function until its deployment", w.error());
        }
        fn.files.emplace_back(std::string(withoutLeadingSlash(f.name)), f.content.size());
    }
    fn.contents.close();
    return fn;
}

// Each file's content read from its place in the held file straight into its own string, so the
// function is never in memory twice.
// fixed text: its failures
Result<std::vector<model::FileItem>> readHeld(const DownloadedFunction& fn) {
    auto reader =
        files::FileReader::open(fn.contents.path(), files::pathToUtf8(fn.contents.path()));
    if (!reader) return reader.error();
    std::vector<model::FileItem> out;
    out.reserve(fn.files.size());
    for (const auto& [name, size] : fn.files) {
        model::FileItem file;
        file.name = name;
        file.content.resize(size);
        for (std::size_t at = 0; at < size;) {
            auto got = reader->read(file.content.data() + at, size - at);
            if (!got) return got.error();
            if (*got == 0) return Error("it was cut short");
            at += *got;
        }
        out.push_back(std::move(file));
    }
    return out;
}

// The function's files as they were downloaded; its file on disk is removed.
// fixed text
Result<std::vector<model::FileItem>> takeFromDisk(DownloadedFunction& fn) {
    auto files = readHeld(fn);  // closed before its file is removed, which Windows requires
    fn.contents = {};
    if (!files) return wrap("failed to read the downloaded function back", files.error());
    return files;
}

// The metadata the function's deployment gets, its entrypoint named as deployed.
model::DeployMetadata deployMetadata(const TransferPlan& plan, const std::string& slug,
                                     std::string_view entrypoint) {
    return {
        .entrypointPath = std::string(entrypoint),
        .name = !plan.all && !plan.name.empty() ? plan.name : slug,
        .verifyJwt = true,
    };
}

// The function as downloaded (names as its bundle has them) compared with the target's copy,
// under the metadata its deployment would get; nothing when it has no entrypoint, which its
// deployment step reports.
std::optional<Comparison> compareDownloaded(
    const TransferPlan& plan, const TargetFunctions& onTarget, const std::string& slug,
    const std::vector<client::FileView>& files,
    std::future<Result<std::vector<model::FileItem>>>& theirs) {
    std::vector<model::FileItem> names;
    names.reserve(files.size());
    for (const auto& f : files) names.push_back({std::string(withoutLeadingSlash(f.name)), {}});
    const model::FileItem* entry = utils::findEntrypoint(names);
    if (entry == nullptr) return std::nullopt;
    std::vector<FileView> views;
    views.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        views.push_back({names[i].name, files[i].content});
    // No copy was fetched when the target's list alone decides.
    Result<std::vector<model::FileItem>> copy =
        theirs.valid() ? theirs.get() : Result<std::vector<model::FileItem>>(Error("not read"));
    return onTarget.compare(slug, views, deployMetadata(plan, slug, entry->name), copy);
}

// Runs `job` for each index below `count`, `jobs` at a time, each writing its lines to the
// stream it is given; those lines reach io.out in index order, each function's as soon as
// every earlier one's are out. One job runs them in order on this thread; more buffer each
// function's lines until its turn comes.
void inListOrder(std::size_t count, int jobs, Io& io,
                 const std::function<void(std::size_t, std::ostream&)>& job) {
    if (jobs <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            job(i, io.out);
            io.out.flush();
        }
        return;
    }
    struct Slot {
        std::string lines;
        bool done = false;
    };
    std::vector<Slot> slots(count);
    std::mutex mu;
    std::condition_variable finished;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < count;) {
            std::ostringstream out;
            job(i, out);
            {
                std::lock_guard lock(mu);
                slots[i].lines = std::move(out).str();
                slots[i].done = true;
            }
            finished.notify_all();
        }
    };
    std::vector<std::thread> workers;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(jobs), count);
    workers.reserve(n);
    for (std::size_t k = 0; k < n; ++k) workers.emplace_back(work);
    for (std::size_t i = 0; i < count; ++i) {
        std::string lines;
        {
            std::unique_lock lock(mu);
            finished.wait(lock, [&] { return slots[i].done; });
            lines = std::move(slots[i].lines);
        }
        io.out << lines;
        io.out.flush();
    }
    for (auto& w : workers) w.join();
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
        if (plan.report != nullptr) plan.report->status(list.status);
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

// One run of the pipeline: what its steps share, each step a method. Step 1 lists (or names)
// the functions; step 2 downloads each into the holding folder, comparing it with the target's
// copy when that was asked for; step 3 deploys (or, in a dry run, plans) each one downloaded;
// the summary counts both.
class CopyRun {
  public:
    CopyRun(const TransferPlan& plan, Io& io)
        : plan_(plan),
          io_(io),
          json_(plan.report != nullptr && plan.report->json()),
          dryRun_(plan.settings.dryRun),
          skipUnchanged_(plan.settings.syncUnchanged == client::UnchangedFunctions::Skip),
          feedback_(plan.feedback ? plan.feedback : std::make_shared<ProgressFeedback>(io)),
          target_({plan.targetKey, plan.targetUrl}, io.env, plan.settings, feedback_) {}

    int run();

  private:
    void downloadOne(std::size_t p, std::ostream& sink);
    void planOne(std::size_t q, std::ostream& out, FunctionLines& lines);
    void deployOne(std::size_t q, std::ostream& out, FunctionLines& lines);
    int printSummary() const;
    void document() const {
        if (json_) plan_.report->document(transferDocument(plan_, slugs_, outcomes_));
    }

    const TransferPlan& plan_;
    Io& io_;
    const bool json_;
    const bool dryRun_;
    const bool skipUnchanged_;
    std::shared_ptr<ProgressFeedback> feedback_;
    const client::EdgeApi target_;
    std::vector<std::string> slugs_;
    std::vector<Outcome> outcomes_;  // by place in the list
    std::optional<process::PrivateDir> holding_;
    // The target's own records, read once, tell which functions it has and their metadata; a
    // function it has is compared with its copy as soon as it is downloaded, its copy fetched
    // alongside, so neither copy waits on disk.
    std::optional<TargetFunctions> onTarget_;
    std::vector<std::optional<Comparison>> comparisons_;  // by place in the list
    // Each download fills its own slot; the lists below are made in list order afterwards.
    std::vector<std::optional<DownloadedFunction>> fetched_;
    std::vector<DownloadedFunction> downloaded_;
    std::vector<std::size_t> listed_;  // each downloaded function's place in the list
    std::vector<std::string> downloadFailures_;
    std::vector<char> deployed_;  // by place among the downloaded
};

int CopyRun::run() {
    const TransferVariant& v = plan_.variant;
    io_.out << v.startLine;
    fmt::print(io_.out, fmt::runtime(v.sourceLine), client::shownUrl(plan_.source));
    fmt::print(io_.out, "   Target: {}\n\n", client::shownUrl(plan_.targetUrl));

    auto slugs = chooseSlugs(plan_, io_);
    if (!slugs) return 1;
    slugs_ = std::move(*slugs);
    const std::size_t total = slugs_.size();
    outcomes_.resize(total);

    // Where the downloaded functions wait, removed on every way out, an interruption included.
    auto holding = process::createPrivateDir(process::tempDir(io_.env), "edgewarden-transfer-");
    if (!holding) {
        fmt::print(io_.out, "❌ Failed to create a temporary folder: {}\n", holding.error().text());
        return 1;
    }
    holding_.emplace(std::move(*holding));
    if (dryRun_ || skipUnchanged_) onTarget_ = TargetFunctions::list(target_);
    comparisons_.resize(total);

    io_.out << v.downloadHeading;
    fetched_.resize(total);
    feedback_->beginStep("Downloading", total);
    inListOrder(total, plan_.settings.jobs, io_,
                [&](std::size_t p, std::ostream& sink) { downloadOne(p, sink); });
    feedback_->endStep();
    for (std::size_t p = 0; p < total; ++p) {
        if (fetched_[p]) {
            downloaded_.push_back(std::move(*fetched_[p]));
            listed_.push_back(p);
        } else {
            downloadFailures_.push_back(slugs_[p]);
        }
    }
    std::vector<std::optional<DownloadedFunction>>().swap(fetched_);
    if (downloaded_.empty()) {
        io_.out << "\n❌ All functions failed to download\n";
        document();
        return 1;
    }
    fmt::print(io_.out, "\n✅ Successfully downloaded {}/{} function(s)\n", downloaded_.size(),
               total);

    io_.out << (dryRun_ ? "\n📝 Step 3/3: Planning the deployments to target instance (dry run, "
                          "nothing is deployed)...\n"
                        : "\n📤 Step 3/3: Deploying to target instance...\n");
    deployed_.assign(downloaded_.size(), 0);
    feedback_->beginStep(dryRun_ ? "Planning" : "Deploying", downloaded_.size());
    inListOrder(downloaded_.size(), plan_.settings.jobs, io_,
                [&](std::size_t q, std::ostream& sink) {
                    FunctionLines lines(sink, json_);
                    if (dryRun_) {
                        planOne(q, lines.stream(), lines);
                    } else {
                        deployOne(q, lines.stream(), lines);
                    }
                    platform::releaseFreeMemory();
                    feedback_->stepDone();
                });
    feedback_->endStep();
    document();
    if (dryRun_) return printPlanSummary(plan_, outcomes_, downloadFailures_, io_);
    return printSummary();
}

void CopyRun::downloadOne(std::size_t p, std::ostream& sink) {
    FunctionLines lines(sink, json_);
    std::ostream& out = lines.stream();
    const std::string& slug = slugs_[p];
    fmt::print(out, "\n[{}/{}] Downloading: {}\n", p + 1, slugs_.size(), slug);
    // A slug that `download` could not name a folder after is refused here too: it comes from
    // an instance we do not control, and the target would be given a function no one can
    // download by its name.
    if (Status named = checkSlugAsFolder(slug); !named) {
        fmt::print(out, "⚠️  Download refused: {}\n", named.error().text());
        feedback_->stepDone();
        outcomes_[p] = {.step = "download", .error = lines.failure()};
        return;
    }
    std::future<Result<std::vector<model::FileItem>>> theirs;
    if (onTarget_ && !onTarget_->withoutCopy(slug)) {
        theirs = std::async(std::launch::async,
                            [this, &slug] { return target_.downloadFunction(slug); });
    }
    auto files = plan_.download(slug, out);
    if (files && files->files.empty()) out << "⚠️  No files found\n";
    if (onTarget_ && files && !files->files.empty()) {
        comparisons_[p] = compareDownloaded(plan_, *onTarget_, slug, files->files, theirs);
    }
    if (files && !files->files.empty()) {
        const std::size_t count = files->files.size();
        auto held = holdOnDisk(*holding_, slug, std::move(*files));
        // The allocator would keep the freed pages for later, and with several jobs it rarely
        // gets them back whole: without this the peak creeps up with every function.
        platform::releaseFreeMemory();
        if (held) {
            fmt::print(out, "✅ Download successful ({} file(s))\n", count);
            fetched_[p] = std::move(*held);
        } else {
            fmt::print(out, "⚠️  Download failed: {}\n", held.error().text());
        }
    }
    if (!fetched_[p]) outcomes_[p] = {.step = "download", .error = lines.failure()};
    feedback_->stepDone();
}

void CopyRun::planOne(std::size_t q, std::ostream& out, FunctionLines& lines) {
    DownloadedFunction& fn = downloaded_[q];
    Outcome& outcome = outcomes_[listed_[q]];
    auto files = takeFromDisk(fn);
    const model::FileItem* entry = files ? utils::findEntrypoint(*files) : nullptr;
    const std::optional<Comparison>& comparison = comparisons_[listed_[q]];
    if (!files || entry == nullptr || !comparison) {
        fmt::print(out, "\n[{}/{}] Cannot be deployed: {}\n", q + 1, downloaded_.size(), fn.slug);
        if (!files) fmt::print(out, "⚠️  Deploy failed: {}\n", files.error().text());
        if (files) out << "⚠️  index.ts file not found\n";
        outcome = {.step = "deploy", .error = lines.failure()};
        return;
    }
    const model::DeployMetadata metadata =
        deployMetadata(plan_, fn.slug, withoutLeadingSlash(entry->name));
    const bool unchanged = comparison->verdict == Verdict::Unchanged;
    std::string_view word =
        comparison->verdict == Verdict::Unknown ? "Not compared" : verdictWord(comparison->verdict);
    fmt::print(out, "\n[{}/{}] {}{}: {}\n", q + 1, downloaded_.size(),
               char(std::toupper(word.front())), word.substr(1), fn.slug);
    std::optional<client::PlannedRequest> request;
    if (!(unchanged && skipUnchanged_)) request = client::plannedDeploy(plan_.targetUrl, fn.slug);
    showPlanned(out, *comparison, request ? &*request : nullptr, fn.slug, metadata, *files);
    outcome = {.status = comparison->error ? "failed" : "planned",
               .step = comparison->error ? std::optional<std::string_view>("target") : std::nullopt,
               .error = comparison->error,
               .comparison = comparison};
    if (request) outcome.request = plannedDeployDoc(*request, fn.slug, metadata, *files);
}

void CopyRun::deployOne(std::size_t q, std::ostream& out, FunctionLines& lines) {
    DownloadedFunction& fn = downloaded_[q];
    Outcome& outcome = outcomes_[listed_[q]];
    const std::optional<Comparison>& comparison = comparisons_[listed_[q]];
    if (comparison && comparison->verdict == Verdict::Unchanged && skipUnchanged_) {
        fmt::print(out, "\n[{}/{}] Unchanged, not deployed: {}\n", q + 1, downloaded_.size(),
                   fn.slug);
        fn.contents = {};  // its file in the holding folder goes as a deployed one's does
        deployed_[q] = 1;
        outcome = {.status = "unchanged"};
        return;
    }
    if (comparison && comparison->error && skipUnchanged_) {
        // Never skipped on a guess: what cannot be compared is deployed as always.
        feedback_->note(fmt::format("{}: {}; deploying it", fn.slug, *comparison->error));
    }
    fmt::print(out, "\n[{}/{}] Deploying: {}\n", q + 1, downloaded_.size(), fn.slug);
    auto files = takeFromDisk(fn);
    const model::FileItem* entry = files ? utils::findEntrypoint(*files) : nullptr;
    if (!files) {
        fmt::print(out, "⚠️  Deploy failed: {}\n", files.error().text());
    } else if (entry == nullptr) {
        out << "⚠️  index.ts file not found\n";
    } else {
        const model::DeployMetadata metadata =
            deployMetadata(plan_, fn.slug, withoutLeadingSlash(entry->name));
        // The form is sent from the contents as they are, never copied into one body.
        client::Reply res = target_.deployFunction(fn.slug, metadata, std::move(*files));
        if (res.error) {
            fmt::print(out, "⚠️  Deploy failed: {}\n", res.error->text());
        } else if (res.status == 200 || res.status == 201) {
            out << "✅ Deploy successful\n";
            deployed_[q] = 1;
        } else {
            fmt::print(out, "⚠️  Deploy failed (status code: {})\n{}\n", res.status, res.body);
        }
    }
    outcome = deployed_[q] ? Outcome{.status = "copied"}
                           : Outcome{.step = "deploy", .error = lines.failure()};
}

int CopyRun::printSummary() const {
    const TransferVariant& v = plan_.variant;
    const std::size_t total = slugs_.size();
    std::size_t successes = 0, skipped = 0;
    std::vector<std::string> deployFailures;
    for (std::size_t q = 0; q < downloaded_.size(); ++q) {
        if (deployed_[q]) {
            ++successes;
            if (outcomes_[listed_[q]].status == "unchanged") ++skipped;
        } else {
            deployFailures.push_back(downloaded_[q].slug);
        }
    }

    const std::size_t failures = downloadFailures_.size() + deployFailures.size();
    io_.out << '\n' << std::string(50, '=') << '\n';
    io_.out << (successes == total ? v.completed : v.partial);
    io_.out << v.detailsHeading;
    fmt::print(io_.out, "   Total: {} function(s)\n   Successful: {}\n   Failed: {}\n", total,
               successes, failures);
    if (skipUnchanged_) fmt::print(io_.out, "   Unchanged, not deployed: {}\n", skipped);
    printSlugList(io_.out, "\n❌ Failed to download:\n", downloadFailures_);
    printSlugList(io_.out, "\n❌ Failed to deploy:\n", deployFailures);
    fmt::print(io_.out, fmt::runtime(v.closingSourceLine), client::shownUrl(plan_.source));
    fmt::print(io_.out, "   Target: {}\n", client::shownUrl(plan_.targetUrl));
    return failures > 0 ? 1 : 0;
}

}  // namespace

// fixed text: each flag's usage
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
    return CopyRun(plan, io).run();
}

}  // namespace ew::cmd
