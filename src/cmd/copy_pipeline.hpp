#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.hpp"
#include "cli/command_tree.hpp"
#include "client/bundle.hpp"
#include "client/reply.hpp"
#include "client/settings.hpp"
#include "cmd/progress.hpp"
#include "cmd/report.hpp"
#include "model/model.hpp"

namespace ew::cmd {

// What differs between copying from the hosted cloud and copying between instances: the
// texts, and how the source's list and bodies are fetched.
struct TransferVariant {
    std::string_view startLine;
    std::string_view sourceLine;  // fmt pattern with the source
    std::string_view listHeading;
    std::string_view singleHeading;
    std::string_view downloadHeading;
    std::string_view completed;
    std::string_view partial;
    std::string_view detailsHeading;
    std::string_view closingSourceLine;  // fmt pattern with the source
    bool tokenTipOn401 = false;
};

extern const TransferVariant kMigrateVariant;
extern const TransferVariant kSyncVariant;

struct TransferPlan {
    const TransferVariant& variant;
    std::string source;  // shown in the banner and the summary, a password in it hidden
    bool all = false;
    std::string slug;
    std::string name;
    std::string targetKey;
    std::string targetUrl;

    // Step 1: the source's function list, and the slugs read from its body.
    std::function<client::Reply()> listFunctions;
    std::function<Result<std::vector<std::string>>(std::string_view body)> decodeSlugs;
    // Step 2: one function's files; on failure it has printed its own lines to `out` and gives
    // nothing. Called from several threads at once, each with its own `out`.
    std::function<std::optional<client::UnpackedBundle>(const std::string& slug, std::ostream& out)>
        download;
    // The run's settings; the source's API was given the same.
    client::Settings settings;
    // Where retries and progress are told; the source's API was given the same.
    std::shared_ptr<ProgressFeedback> feedback;
    // The run's report (nothing: text), which gets the run's JSON document.
    Report* report = nullptr;
};

// Where the flags that both copying commands have keep their values.
struct TransferFlags {
    std::string* slug;
    bool* all;
    std::string* targetKey;
    std::string* targetUrl;
    std::string* name;
};

// One required flag naming where the functions come from.
struct SourceFlag {
    const char* name;
    std::string* value;
    const char* usage;
};

// Adds the flags of a copying command: the slug or --all (exactly one of them), the source's
// own required flags, the target and the display name. `verb` starts the usage of --all.
void addTransferFlags(cli::Command& command, std::string_view verb, const TransferFlags& flags,
                      std::initializer_list<SourceFlag> source);

// Runs the three steps and the summary; returns the exit status. Downloads, then deployments,
// run EDGEWARDEN_JOBS at a time; each function's lines are printed in list order as soon as
// every earlier function's are out, so the output is the same for any number of jobs. With
// EDGEWARDEN_SYNC_UNCHANGED=skip a function whose target copy is the same is not deployed; with
// EDGEWARDEN_DRY_RUN=1 nothing is deployed and step 3 is a plan instead.
int runTransfer(const TransferPlan& plan, Io& io);

}  // namespace ew::cmd
