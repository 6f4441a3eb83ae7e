#include "cmd/target_copy.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "json/json.hpp"

namespace ew::cmd {
namespace {

std::string_view withoutLeadingSlashes(std::string_view name) {
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    return name;
}

}  // namespace

std::string_view verdictWord(Verdict verdict) {
    switch (verdict) {
        case Verdict::New:
            return "new";
        case Verdict::Changed:
            return "changed";
        case Verdict::Unchanged:
            return "unchanged";
        case Verdict::Unknown:
            break;
    }
    return "unknown";
}

TargetFunctions TargetFunctions::list(const client::EdgeApi& target) {
    TargetFunctions out;
    client::Reply reply = target.listFunctions();
    if (reply.error) {
        out.error_ = "failed to list the target's functions: " + reply.error->text();
        return out;
    }
    if (reply.status != 200) {
        out.error_ =
            "failed to list the target's functions (status code: " + std::to_string(reply.status) +
            ")";
        return out;
    }
    auto doc = json::parse(reply.body);
    if (!doc || doc->kind != json::Value::Kind::Array) {
        out.error_ = "failed to list the target's functions: the answer is not a list";
        return out;
    }
    for (const auto& item : doc->array) {
        const json::Value* slug = json::member(item, "slug");
        if (slug == nullptr || slug->kind != json::Value::Kind::String) continue;
        Record record;
        auto text = [&](std::string_view key) -> std::optional<std::string> {
            const json::Value* v = json::member(item, key);
            if (v == nullptr || v->kind != json::Value::Kind::String) return std::nullopt;
            return v->text;
        };
        record.entrypointPath = text("entrypoint_path");
        record.name = text("name");
        if (const json::Value* v = json::member(item, "verify_jwt");
            v != nullptr && v->kind == json::Value::Kind::Bool) {
            record.verifyJwt = v->boolean;
        }
        out.records_[slug->text] = std::move(record);
    }
    return out;
}

namespace {

// The instance keeps a deployment's files below a folder of its own and names them so in the
// bundle it serves: the folder is what precedes our entrypoint in the name of its copy, and
// the files are compared below it.
Comparison compareFiles(const std::vector<FileView>& files, const model::DeployMetadata& metadata,
                        const std::vector<model::FileItem>& theirs,
                        const TargetFunctions::Record& record) {
    Comparison c;
    const std::string& entry = metadata.entrypointPath;
    const model::FileItem* theirEntry = nullptr;
    for (const auto& f : theirs) {
        std::string_view name = f.name;
        if (name == entry ||
            (name.ends_with(entry) && name[name.size() - entry.size() - 1] == '/')) {
            if (theirEntry == nullptr || f.name.size() < theirEntry->name.size()) theirEntry = &f;
        }
    }
    std::string prefix;
    if (theirEntry != nullptr)
        prefix = theirEntry->name.substr(0, theirEntry->name.size() - entry.size());

    std::map<std::string_view, std::string_view> mine, held;
    for (const auto& f : files) mine[f.name] = f.content;
    for (const auto& f : theirs) {
        std::string_view name = f.name;
        if (!prefix.empty() && name.starts_with(prefix)) {
            name.remove_prefix(prefix.size());
        } else {
            name = withoutLeadingSlashes(name);
        }
        held[name] = f.content;
    }
    for (const auto& [name, content] : mine) {
        auto it = held.find(name);
        if (it == held.end()) {
            c.added.emplace_back(name);
        } else if (it->second != content) {
            c.differ.emplace_back(name);
        }
    }
    for (const auto& [name, content] : held) {
        if (!mine.contains(name)) c.removed.emplace_back(name);
    }

    // Metadata is compared where the target's list shows it.
    bool entrypointSame = theirEntry != nullptr;
    if (entrypointSame && record.entrypointPath) {
        std::string_view shown = *record.entrypointPath;
        if (shown.starts_with("file://")) shown.remove_prefix(7);
        entrypointSame =
            withoutLeadingSlashes(percentDecode(shown)) == withoutLeadingSlashes(theirEntry->name);
    }
    if (!entrypointSame) c.metadata.emplace_back("entrypoint");
    if (record.name && *record.name != metadata.name) c.metadata.emplace_back("name");
    if (record.verifyJwt && *record.verifyJwt != metadata.verifyJwt) {
        c.metadata.emplace_back("verify_jwt");
    }
    const bool same =
        c.added.empty() && c.removed.empty() && c.differ.empty() && c.metadata.empty();
    c.verdict = same ? Verdict::Unchanged : Verdict::Changed;
    return c;
}

}  // namespace

std::optional<Comparison> TargetFunctions::withoutCopy(std::string_view slug) const {
    if (error_) return Comparison{.error = *error_};
    if (!records_.contains(slug)) return Comparison{.verdict = Verdict::New};
    return std::nullopt;
}

Comparison TargetFunctions::compare(std::string_view slug, const std::vector<FileView>& files,
                                    const model::DeployMetadata& metadata,
                                    const Result<std::vector<model::FileItem>>& theirs) const {
    if (auto judged = withoutCopy(slug)) return *judged;
    if (!theirs) return {.error = "failed to read the target's copy: " + theirs.error().text()};
    return compareFiles(files, metadata, *theirs, records_.find(slug)->second);
}

}  // namespace ew::cmd
