/*
 * Implements the list command: it builds the edge API from the global options, fetches the
 * function list and returns 1 when the reply is refused or its body does not decode. On success it
 * prints each function as a numbered block between separators. Under JSON output it also gives the
 * report the reply body parsed again as a whole, so the document keeps every field the instance
 * sent and not only the decoded ones. addListCommand registers the command with a run function
 * that defaults to runList and can be swapped.
 */
#include "cmd/list.hpp"

#include <memory>

#include "cli/command_tree.hpp"
#include "cmd/json_document.hpp"
#include "model/model.hpp"

namespace ew::cmd {
namespace {

// fixed text: the help texts below
constexpr std::string_view kLong =
    "Retrieve the list of all deployed Edge Functions from Vantorel.\n\n"
    "Displays detailed information for each function, including ID, slug, name, status, etc.";
constexpr std::string_view kExample =
    "  # List all functions\n"
    "  edgewarden list\n\n"
    "  # List with full configuration\n"
    "  edgewarden list -k YOUR_KEY -u YOUR_URL";

constexpr std::string_view kSeparator = "━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\n";  // fixed text

// `n` is the 1-based position shown in the heading; the import map path line is written only when
// that path is non-empty.
void printFunction(std::ostream& out, int n, const model::Function& f) {
    auto flag = [](bool b) { return b ? "true" : "false"; };
    out << kSeparator << "Function #" << n << "\n" << kSeparator;
    out << "  ID:             " << f.id << "\n";
    out << "  Slug:           " << f.slug << "\n";
    out << "  Name:           " << f.name << "\n";
    out << "  Status:         " << f.status << "\n";
    out << "  Version:        " << f.version << "\n";
    out << "  Entrypoint:     " << f.entrypointPath << "\n";
    out << "  Verify JWT:     " << flag(f.verifyJwt) << "\n";
    out << "  Import Map:     " << flag(f.importMap) << "\n";
    if (!f.importMapPath.empty()) out << "  Import Map Path: " << f.importMapPath << "\n";
    out << "\n";
}

}  // namespace

// fixed text: every line it prints by default
int runList(const ListOptions&, const GlobalOptions& global, Io& io) {
    auto api = edgeApiOrReport(global, io);
    if (!api) return 1;

    io.out << "📋 Fetching functions list...\n\n";
    auto reply = api->listFunctions();
    // Only status 200 is accepted; accepted reports a refusal itself, with code and content, so
    // this function only returns 1.
    if (!accepted(reply, {200}, "Failed to fetch list", Refusal::CodeAndContent, io.out,
                  global.report)) {
        return 1;
    }
    auto functions = model::decodeFunctionList(reply.body);
    if (!functions) {
        io.out << "❌ Failed to parse response: " << functions.error().text() << "\n"
               << "Response content: " << reply.body << "\n";
        return 1;
    }
    // The document is set before the empty check, so an empty list still leaves a document; a body
    // that does not parse again as an array gives "[]".
    if (jsonOutput(global)) {
        // Every field as the instance sent it: the records checked above are read again whole.
        auto records = json::parse(reply.body);
        global.report->document(
            records && records->kind == json::Value::Kind::Array ? doc::write(*records) : "[]");
    }
    if (functions->empty()) {
        io.out << "📭 No functions found\n";
        return 0;
    }
    io.out << "✅ Found " << functions->size() << " function(s):\n\n";
    // The counter is pre-incremented, so three functions print the headings #1, #2 and #3.
    int n = 0;
    for (const auto& f : *functions) printFunction(io.out, ++n, f);
    return 0;
}

// fixed text: the short help and each flag's usage
void addListCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                    RunFn<ListOptions> run) {
    // The options sit in a shared_ptr that the runner keeps, so they stay alive after this call
    // returns.
    auto opt = std::make_shared<ListOptions>();
    parent.add({
        .use = "list",
        .shortHelp = "List all Edge Functions",
        .longHelp = std::string(kLong),
        .example = std::string(kExample),
        .run = runner(opt, global, io, std::move(run)),
    });
}

}  // namespace ew::cmd
