#include "cmd/common.hpp"

#include <memory>
#include <sstream>

#include "cmd/progress.hpp"
#include "cmd/settings.hpp"
#include "config/config.hpp"
#include "files/path.hpp"
#include "utils/response.hpp"

namespace ew::cmd {

std::optional<client::Settings> settingsOrReport(Io& io) {
    auto settings = readSettings(io.env);
    if (!settings) {
        io.out << "❌ " << settings.error().text() << "\n";  // fixed text
        return std::nullopt;
    }
    return std::move(*settings);
}

client::Settings runSettings(const GlobalOptions& global, const Io& io) {
    if (global.report != nullptr) return global.report->settings();
    auto settings = readSettings(io.env);
    return settings ? *settings : client::Settings{};
}

int runReported(const GlobalOptions& global, Io& io,
                const std::function<int(const GlobalOptions&, Io&)>& run) {
    auto settings = readSettings(io.env);
    if (!settings) {
        // Without these, every command reports a bad setting as it always has.
        constexpr std::string_view kOptIn[] = {"EDGEWARDEN_OUTPUT", "EDGEWARDEN_DRY_RUN",
                                               "EDGEWARDEN_SYNC_UNCHANGED"};
        bool optedIn = false;
        for (auto name : kOptIn) optedIn = optedIn || !io.env.value(name).empty();
        if (!optedIn) return run(global, io);
        if (io.env.value("EDGEWARDEN_OUTPUT") == "json") {
            io.out << Report::failure(settings.error().text()) << "\n";
        } else {
            io.out << "❌ " << settings.error().text() << "\n";
        }
        return 1;
    }
    Report report(*settings);
    GlobalOptions withReport = global;
    withReport.report = &report;
    if (!report.json()) return run(withReport, io);
    std::ostringstream text;
    Io quiet{text, io.err, io.env, io.cwd, io.statusLine};
    const int status = run(withReport, quiet);
    io.out << report.finish(status, text.str()) << "\n";
    io.out.flush();
    return status;
}

std::optional<client::EdgeApi> edgeApiOrReport(const GlobalOptions& global, Io& io) {
    auto config = config::load(global.key, global.url, io);
    if (!config) {
        io.out << "❌ Configuration load failed: " << config.error().text() << "\n";  // fixed text
        return std::nullopt;
    }
    // The settings the run's report has read, else read here.
    auto settings = global.report != nullptr ? Result<client::Settings>(global.report->settings())
                                             : readSettings(io.env);
    if (!settings) return client::EdgeApi::refusing(settings.error());
    return client::EdgeApi(std::move(*config), io.env, *settings,
                           std::make_shared<ProgressFeedback>(io), {}, io.cwd);
}

bool accepted(const client::Reply& reply, std::initializer_list<int> statuses,
              std::string_view failure, Refusal shape, std::ostream& out, Report* report) {
    if (reply.error) {
        out << "❌ " << failure << ": " << reply.error->text() << "\n";  // fixed text
        return false;
    }
    for (int status : statuses) {
        if (reply.status == status) return true;
    }
    if (report != nullptr) report->status(reply.status);
    // fixed text, each shape as its command has always printed it
    switch (shape) {
        case Refusal::Response:
            out << "❌ " << failure << "\n";
            utils::printResponse(out, reply.status, reply.body);
            break;
        case Refusal::Status:
            out << "❌ " << failure << " (status " << reply.status << ")\n";
            break;
        case Refusal::StatusAndBody:
            out << "❌ " << failure << " (status " << reply.status << ")\n" << reply.body << "\n";
            break;
        case Refusal::CodeAndContent:
            out << "❌ " << failure << "\n"
                << "Response status code: " << reply.status << "\n"
                << "Response content: " << reply.body << "\n";
            break;
    }
    return false;
}

// fixed text: its error
Status checkSlugAsFolder(std::string_view slug) {
    Status element = files::checkPathElement(slug);
    if (element) return Ok{};
    std::string shown;
    for (char c : slug) {
        if (c == '\0') {
            shown += "\\0";
        } else {
            shown += c;
        }
    }
    return Error("invalid slug \"" + shown + "\": a folder name " + element.error().text());
}

}  // namespace ew::cmd
