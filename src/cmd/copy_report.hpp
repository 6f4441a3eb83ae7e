#pragma once
// For migrate and sync: what a run tells beyond its transcript. Each function's outcome for the
// JSON document, and a dry run's plan in place of the deployments.

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.hpp"
#include "client/planned.hpp"
#include "cmd/copy_pipeline.hpp"
#include "cmd/target_copy.hpp"
#include "json/json.hpp"
#include "model/model.hpp"

namespace ew::cmd {

// What became of one function, for the JSON document.
struct Outcome {
    std::string_view status = "failed";  // copied, unchanged or failed (planned: a dry run's)
    std::optional<std::string_view> step = {};
    std::optional<std::string> error = {};
    // A dry run's findings.
    std::optional<Comparison> comparison = {};
    std::optional<json::Value> request = {};
};

// Writes to `out` as it comes when nobody reads the lines back; for a JSON document, keeps
// them to read the failure from (from the first warning on, without its mark), then passes
// them on.
class FunctionLines {
  public:
    FunctionLines(std::ostream& out, bool kept) : out_(out), kept_(kept) {}
    FunctionLines(const FunctionLines&) = delete;
    FunctionLines& operator=(const FunctionLines&) = delete;
    ~FunctionLines() {
        if (kept_) out_ << lines_.str();
    }
    std::ostream& stream() { return kept_ ? static_cast<std::ostream&>(lines_) : out_; }
    std::string failure() const;

  private:
    std::ostream& out_;
    bool kept_;
    std::ostringstream lines_;
};

// The deployment a dry run names, as the JSON document gives it.
json::Value plannedDeployDoc(const client::PlannedRequest& request, const std::string& slug,
                             const model::DeployMetadata& metadata,
                             const std::vector<model::FileItem>& files);

// What a dry run prints of a function in place of its deployment; `request` nothing when the
// function would be left alone.
void showPlanned(std::ostream& out, const Comparison& c, const client::PlannedRequest* request,
                 const std::string& slug, const model::DeployMetadata& metadata,
                 const std::vector<model::FileItem>& files);

// The run's document: every function's outcome in list order, or, for a dry run, the plan.
std::string transferDocument(const TransferPlan& plan, const std::vector<std::string>& slugs,
                             const std::vector<Outcome>& outcomes);

void printSlugList(std::ostream& out, std::string_view heading,
                   const std::vector<std::string>& slugs);

// A dry run's closing lines: how many functions are new, changed and unchanged, and which
// could not be read. Succeeds when every read did.
int printPlanSummary(const TransferPlan& plan, const std::vector<Outcome>& outcomes,
                     const std::vector<std::string>& downloadFailures, Io& io);

}  // namespace ew::cmd
