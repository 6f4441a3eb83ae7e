#pragma once
// How a function about to be deployed compares with the copy the target already holds: what a
// dry run's plan says of it, and what lets migrate and sync leave an unchanged one alone.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "client/edge_api.hpp"
#include "model/model.hpp"

namespace ew::cmd {

enum class Verdict {
    New,        // the target has no function of that slug
    Changed,    // files added, removed or different, or metadata that differs
    Unchanged,  // the same paths with the same bytes, and the same metadata where it shows it
    Unknown,    // the target's copy could not be read
};

struct Comparison {
    Verdict verdict = Verdict::Unknown;
    // Paths of the function as it would be deployed.
    std::vector<std::string> added = {}, removed = {}, differ = {};
    // Which of "entrypoint", "name" and "verify_jwt" differ.
    std::vector<std::string> metadata = {};
    std::optional<std::string> error = {};  // Unknown: why
};

std::string_view verdictWord(Verdict verdict);

// The target's functions as its list gives them, each record with the fields the instance
// sent; or why they could not be had.
class TargetFunctions {
  public:
    static TargetFunctions list(const client::EdgeApi& target);

    // The function's copy compared with `files` (names as they would be deployed) and
    // `metadata`. The target's bundle is fetched and unpacked by the client, as any download.
    Comparison compare(const client::EdgeApi& target, const std::string& slug,
                       const std::vector<model::FileItem>& files,
                       const model::DeployMetadata& metadata) const;

  private:
    struct Record {
        std::optional<std::string> entrypointPath, name;
        std::optional<bool> verifyJwt;
    };
    std::optional<std::string> error_;
    std::map<std::string, Record, std::less<>> records_;

    friend Comparison compareFiles(const std::vector<model::FileItem>& files,
                                   const model::DeployMetadata& metadata,
                                   const std::vector<model::FileItem>& theirs,
                                   const Record& record);
};

}  // namespace ew::cmd
