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

// A file of the function about to be deployed, named as it would be deployed.
struct FileView {
    std::string_view name;
    std::string_view content;
};

// The target's functions as its list gives them, each record with the fields the instance
// sent; or why they could not be had. Safe to use from several threads at once.
class TargetFunctions {
  public:
    static TargetFunctions list(const client::EdgeApi& target);

    // The verdict when the target's copy need not be read: New when it has no such function,
    // Unknown when its list could not be had; nothing when the copy must be compared.
    std::optional<Comparison> withoutCopy(std::string_view slug) const;
    // The function as it would be deployed against the target's copy (`theirs`: fetched and
    // unpacked by the client, as any download, or why it could not be).
    Comparison compare(std::string_view slug, const std::vector<FileView>& files,
                       const model::DeployMetadata& metadata,
                       const Result<std::vector<model::FileItem>>& theirs) const;

    struct Record {
        std::optional<std::string> entrypointPath, name;
        std::optional<bool> verifyJwt;
    };

  private:
    std::optional<std::string> error_;
    std::map<std::string, Record, std::less<>> records_;
};

}  // namespace ew::cmd
