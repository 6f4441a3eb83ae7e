#include "cmd/report.hpp"

#include "cmd/json_document.hpp"

namespace ew::cmd {
namespace {

// The line that told why the command gave up, without its mark: the first "❌" line, else the
// first warning, else the first line that says anything.
std::string failureLine(std::string_view text) {
    std::optional<std::string_view> warning, any;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with("❌ ")) return std::string(line.substr(std::string_view("❌ ").size()));
        if (!warning && line.starts_with("⚠️  ")) {
            warning = line.substr(std::string_view("⚠️  ").size());
        }
        if (!any && line.find_first_not_of(' ') != std::string_view::npos) any = line;
    }
    return std::string(warning ? *warning : any ? *any : "failed");
}

}  // namespace

std::string Report::failure(std::string_view message, std::optional<int> status) {
    return doc::write(
        doc::object({{"error", doc::object({
                                   {"message", doc::text(message)},
                                   {"status", status ? doc::number(*status) : doc::null()},
                               })}}));
}

std::string Report::finish(int exit, std::string_view text) const {
    if (document_) return *document_;
    if (exit != 0) return failure(failureLine(text), status_);
    return "{}";
}

}  // namespace ew::cmd
