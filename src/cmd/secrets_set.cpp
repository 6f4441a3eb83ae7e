#include "cmd/secrets_set.hpp"

#include <memory>
#include <optional>
#include <string_view>

#include "base/name_value.hpp"
#include "base/utf8.hpp"
#include "cli/command_tree.hpp"
#include "cli/quote.hpp"
#include "client/planned.hpp"
#include "cmd/json_document.hpp"
#include "files/path.hpp"
#include "files/read_write.hpp"

namespace ew::cmd {
namespace {

// fixed text: the help texts below
constexpr std::string_view kLong =
    "Set one or more secrets for your Edge Functions.\n\n"
    "You can specify secrets directly as NAME=VALUE pairs or load them from a file using "
    "--env-file.";
constexpr std::string_view kExample =
    "  # Set a single secret\n"
    "  edgewarden secrets set DATABASE_URL=postgresql://user:pass@localhost:5432/mydb\n\n"
    "  # Set multiple secrets\n"
    "  edgewarden secrets set API_KEY=abc123 API_SECRET=xyz789\n\n"
    "  # Load secrets from a file\n"
    "  edgewarden secrets set --env-file .env.production\n\n"
    "  # Combine both methods\n"
    "  edgewarden secrets set API_KEY=abc123 --env-file .env.production";

// Names the instance keeps for its own variables.
constexpr std::string_view kReservedPrefix = "VANTOREL_";

std::string reservedText(std::string_view name) {
    return "cannot set secret '" + std::string(name) +
           "': secrets starting with 'VANTOREL_' are reserved";
}

// Secrets travel as JSON text, where bytes that are not UTF-8 would arrive as U+FFFD: a
// different secret from the one given, reported as set. Such a secret is refused instead; the
// text names it (its bytes escaped when the name itself is the problem) and never shows the
// value. The text goes after "cannot set secret ".
std::optional<std::string> notUtf8Text(std::string_view name, std::string_view value) {
    if (!utf8::isValid(name)) return cli::quote(name) + ": its name is not valid UTF-8";
    if (!utf8::isValid(value)) {
        // Built by appending: GCC 12 at -O3 misreads a one-character literal put before a
        // string (bug 105329).
        std::string text(1, '\'');
        return text.append(name).append("': its value is not valid UTF-8");
    }
    return std::nullopt;
}

std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == '"' || value.front() == '\'')) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

Result<std::vector<model::SecretRequest>> loadSecretsFromFile(const std::string& path,
                                                              const Io& io) {
    auto text = files::readWholeFile(files::systemPath(path, io.cwd), path, files::FileKinds::Any);
    if (!text) return wrap("failed to read file", text.error());

    std::vector<model::SecretRequest> secrets;
    Status read = readNameValueLines(*text, LineRule::Strict, [&](const NameValue& line) -> Status {
        if (line.name.starts_with(kReservedPrefix)) return Error(reservedText(line.name));
        std::string_view value = unquote(line.value);
        if (auto bad = notUtf8Text(line.name, value)) return Error("cannot set secret " + *bad);
        secrets.push_back({std::string(line.name), std::string(value)});
        return Ok{};
    });
    if (!read) return read.error();
    return secrets;
}

// fixed text: every line it prints by default
int runSecretsSet(const SecretsSetOptions& opt, const GlobalOptions& global, Io& io) {
    std::vector<model::SecretRequest> secrets;
    for (const auto& arg : opt.args) {
        auto pair = splitNameValue(arg);
        if (!pair) {
            io.out << "❌ Invalid format: " << arg << " (expected NAME=VALUE)\n";
            return 1;
        }
        std::string_view name = pair->name;
        if (name.starts_with(kReservedPrefix)) {
            io.out << "❌ Cannot set secret '" << name
                   << "': secrets starting with 'VANTOREL_' are reserved\n";
            return 1;
        }
        // Quotes typed on the command line were meant: the shell has already removed its own.
        std::string_view value = pair->value;
        if (auto bad = notUtf8Text(name, value)) {
            io.out << "❌ Cannot set secret " << *bad << "\n";
            return 1;
        }
        secrets.push_back({std::string(name), std::string(value)});
    }

    if (!opt.envFile.empty()) {
        auto fromFile = loadSecretsFromFile(opt.envFile, io);
        if (!fromFile) {
            io.out << "❌ Failed to load secrets from file: " << fromFile.error().text() << "\n";
            return 1;
        }
        for (auto& s : *fromFile) secrets.push_back(std::move(s));
    }

    if (secrets.empty()) {
        io.out << "❌ No secrets provided. Use NAME=VALUE or --env-file\n";
        return 1;
    }

    // Only now, so that bad input is reported even where no configuration exists yet.
    auto api = edgeApiOrReport(global, io);
    if (!api) return 1;

    io.out << "🔐 Setting " << secrets.size() << " secret(s):\n";
    for (const auto& s : secrets) io.out << "   - " << s.name << "\n";

    // Names only: a value never reaches the output.
    std::vector<std::string> names;
    for (const auto& s : secrets) names.push_back(s.name);
    if (runSettings(global, io).dryRun) {
        auto request = client::plannedSetSecrets(api->apiUrl());
        io.out << "📝 Dry run, nothing sent. Would send: " << request.method << " " << request.url
               << "\n";
        if (jsonOutput(global)) {
            global.report->document(doc::write(doc::object({{"set", doc::texts(names)},
                                                            {"dry_run", doc::boolean(true)},
                                                            {"method", doc::text(request.method)},
                                                            {"url", doc::text(request.url)}})));
        }
        return 0;
    }
    auto reply = api->setSecrets(secrets);
    if (!accepted(reply, {200, 201}, "Failed to set secrets", Refusal::StatusAndBody, io.out,
                  global.report)) {
        return 1;
    }
    io.out << "✅ Secrets set successfully!\n";
    if (jsonOutput(global)) {
        global.report->document(doc::write(doc::object({{"set", doc::texts(names)}})));
    }
    return 0;
}

// fixed text: the short help and each flag's usage
void addSecretsSetCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                          RunFn<SecretsSetOptions> run) {
    auto opt = std::make_shared<SecretsSetOptions>();
    auto& command = parent.add({
        .use = "set [NAME=VALUE...]",
        .shortHelp = "Set one or more secrets",
        .longHelp = std::string(kLong),
        .example = std::string(kExample),
        .run = runner(
            opt, global, io, std::move(run),
            [](SecretsSetOptions& o, const std::vector<std::string>& args) { o.args = args; }),
    });
    command.textFlag("env-file", '\0', &opt->envFile,
                     "Path to file containing environment variables (NAME=VALUE format)");
}

}  // namespace ew::cmd
