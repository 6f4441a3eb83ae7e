#pragma once
// What one run of a command leaves on standard output for a script: with EDGEWARDEN_OUTPUT=json
// the command's texts go nowhere and standard output carries exactly one JSON document, the
// command's own or, when it gave up without one, the failure's.

#include <optional>
#include <string>
#include <string_view>

#include "client/settings.hpp"

namespace ew::cmd {

class Report {
  public:
    explicit Report(const client::Settings& settings) : settings_(settings) {}

    bool json() const { return settings_.output == client::OutputFormat::Json; }
    const client::Settings& settings() const { return settings_; }

    // The run's document, already written as JSON; a later one replaces it.
    void document(std::string json) { document_ = std::move(json); }
    // The HTTP status of the answer the command gave up on, for the failure document.
    void status(int status) { status_ = status; }

    // The document to print once the command has returned `exit` after printing `text` (the
    // lines it would have shown a person): its own, or {"error": {"message", "status"}} with
    // the first line that told the failure.
    std::string finish(int exit, std::string_view text) const;

    // The failure document for a run that could not start: `message` and no status.
    static std::string failure(std::string_view message, std::optional<int> status = {});

  private:
    client::Settings settings_;
    std::optional<std::string> document_;
    std::optional<int> status_;
};

}  // namespace ew::cmd
