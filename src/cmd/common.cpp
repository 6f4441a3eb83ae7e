#include "cmd/common.hpp"

#include <memory>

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

std::optional<client::EdgeApi> edgeApiOrReport(const GlobalOptions& global, Io& io) {
    auto config = config::load(global.key, global.url, io);
    if (!config) {
        io.out << "❌ Configuration load failed: " << config.error().text() << "\n";  // fixed text
        return std::nullopt;
    }
    auto settings = readSettings(io.env);
    if (!settings) return client::EdgeApi::refusing(settings.error());
    return client::EdgeApi(std::move(*config), io.env, *settings,
                           std::make_shared<ProgressFeedback>(io), {}, io.cwd);
}

bool accepted(const client::Reply& reply, std::initializer_list<int> statuses,
              std::string_view failure, Refusal shape, std::ostream& out) {
    if (reply.error) {
        out << "❌ " << failure << ": " << reply.error->text() << "\n";  // fixed text
        return false;
    }
    for (int status : statuses) {
        if (reply.status == status) return true;
    }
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
