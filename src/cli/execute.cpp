#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/completion.hpp"
#include "cli/help.hpp"
#include "cli/quote.hpp"
#include "cli/search.hpp"

namespace ew::cli {
namespace {

struct Parsed {
    std::vector<std::string> positional;
    std::optional<std::string> error;
};

// Flags and positional arguments may be mixed; "--" ends the flags and a lone "-" is a
// positional argument. The first faulty word ends the parse.
Parsed parseFlags(const Command& c, std::span<const std::string> args) {
    Parsed p;
    for (std::size_t i = 0; i < args.size();) {
        const std::string& s = args[i++];
        if (s.size() < 2 || s[0] != '-') {
            p.positional.push_back(s);
            continue;
        }
        if (s[1] == '-') {
            if (s.size() == 2) {
                p.positional.insert(p.positional.end(), args.begin() + static_cast<long>(i),
                                    args.end());
                break;
            }
            std::string_view name = std::string_view(s).substr(2);
            if (name[0] == '-' || name[0] == '=') {
                p.error = fmt::format("bad flag syntax: {}", s);
                return p;
            }
            auto eq = name.find('=');
            Flag* f = c.flag(name.substr(0, eq));
            if (f == nullptr) {
                p.error = fmt::format("unknown flag: --{}", name.substr(0, eq));
                return p;
            }
            std::string value;
            if (eq != std::string_view::npos) {
                value = name.substr(eq + 1);
            } else if (f->isSwitch()) {
                value = "true";
            } else if (i < args.size()) {
                value = args[i++];
            } else {
                p.error = fmt::format("flag needs an argument: {}", s);
                return p;
            }
            if (auto e = f->set(value)) {
                p.error = std::move(e);
                return p;
            }
            continue;
        }
        // One or more one-letter flags behind one dash, read from left to right.
        std::string_view letters = std::string_view(s).substr(1);
        while (!letters.empty()) {
            auto letter = static_cast<unsigned char>(letters[0]);
            Flag* f = c.shorthandFlag(letters[0]);
            if (f == nullptr) {
                p.error =
                    fmt::format("unknown shorthand flag: {} in -{}", quoteChar(letter), letters);
                return p;
            }
            std::string value;
            if (letters.size() > 2 && letters[1] == '=') {
                value = letters.substr(2);
                letters = {};
            } else if (f->isSwitch()) {
                value = "true";
                letters.remove_prefix(1);
            } else if (letters.size() > 1) {
                value = letters.substr(1);
                letters = {};
            } else if (i < args.size()) {
                value = args[i++];
                letters = {};
            } else {
                p.error =
                    fmt::format("flag needs an argument: {} in -{}", quoteChar(letter), letters);
                return p;
            }
            if (auto e = f->set(value)) {
                p.error = std::move(e);
                return p;
            }
        }
    }
    return p;
}

std::optional<std::string> checkArgs(const Command& c, std::size_t n) {
    const ArgRule& rule = c.info().args;
    switch (rule.kind) {
        case ArgRule::Kind::Exactly:
            if (n != rule.n) return fmt::format("accepts {} arg(s), received {}", rule.n, n);
            break;
        case ArgRule::Kind::AtLeast:
            if (n < rule.n) {
                return fmt::format("requires at least {} arg(s), only received {}", rule.n, n);
            }
            break;
        case ArgRule::Kind::Any:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> checkRequired(const Command& c) {
    std::vector<std::string> missing;
    for (const Flag* f : c.localFlags()) {
        if (f->required() && !f->given()) missing.push_back(f->name());
    }
    for (const Flag* f : c.inheritedFlags()) {
        if (f->required() && !f->given()) missing.push_back(f->name());
    }
    if (missing.empty()) return std::nullopt;
    std::sort(missing.begin(), missing.end());
    return fmt::format("required flag(s) \"{}\" not set", fmt::join(missing, "\", \""));
}

// Groups are checked in the order of their names, so the outcome does not depend on the
// order in which they were declared.
std::map<std::string, std::vector<std::string>> byName(
    const std::vector<std::vector<std::string>>& groups) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& g : groups) out.emplace(fmt::format("{}", fmt::join(g, " ")), g);
    return out;
}

std::vector<std::string> givenMembers(const Command& c, const std::vector<std::string>& group) {
    std::vector<std::string> given;
    for (const auto& n : group) {
        if (const Flag* f = c.flag(n); f != nullptr && f->given()) given.push_back(n);
    }
    std::sort(given.begin(), given.end());
    return given;
}

std::optional<std::string> checkGroups(const Command& c) {
    for (const auto& [name, group] : byName(c.oneRequiredGroups())) {
        if (givenMembers(c, group).empty()) {
            return fmt::format("at least one of the flags in the group [{}] is required", name);
        }
    }
    for (const auto& [name, group] : byName(c.exclusiveGroups())) {
        if (auto given = givenMembers(c, group); given.size() > 1) {
            return fmt::format(
                "if any flags in the group [{}] are set none of the others can be; [{}] were all "
                "set",
                name, fmt::join(given, " "));
        }
    }
    return std::nullopt;
}

void addHelpFlags(Command& c) {
    c.addHelpFlag();
    for (const auto& sub : c.commands()) addHelpFlags(*sub);
}

void addHelpCommand(Command& root) {
    if (root.child("help") != nullptr) return;
    std::string name(root.name());
    root.addHelpCommand({
        .use = "help [command]",
        .shortHelp = "Help about any command",
        .longHelp = fmt::format("Help provides help for any command in the application.\n"
                                "Simply type {} help [path to command] for full details.",
                                name),
        .run =
            [&root](const Context& ctx) {
                Found found = findCommand(root, ctx.args);
                if (found.error) {
                    ctx.err << "Unknown help topic " << backquoteList(ctx.args) << '\n'
                            << usageText(root);
                } else {
                    ctx.out << helpText(*found.command);
                }
                return 0;
            },
    });
}

}  // namespace

void addDefaultCommands(Command& root) {
    if (root.hasSubcommands()) {
        addHelpCommand(root);
        addCompletionCommand(root);
    }
    addHelpFlags(root);
}

Outcome execute(Command& root, std::span<const std::string> args, std::ostream& out,
                std::ostream& err) {
    addDefaultCommands(root);

    if (!args.empty() && args.front() == kCompleteRequest) {
        writeCompletions(root, args.subspan(1), out);
        return {};
    }

    Found found = findCommand(root, args);
    Command& c = *found.command;
    if (found.error) {
        err << "Error: " << *found.error << '\n'
            << fmt::format("Run '{} --help' for usage.\n", c.path());
        return {1, found.error};
    }

    Parsed parsed = parseFlags(c, found.rest);
    std::optional<std::string> error = std::move(parsed.error);
    if (!error) {
        if (c.flag("help")->on() || !c.runnable()) {
            out << helpText(c);
            return {};
        }
        error = checkArgs(c, parsed.positional.size());
    }
    if (!error) error = checkRequired(c);
    if (!error) error = checkGroups(c);
    if (error) {
        err << "Error: " << *error << '\n' << usageText(c) << '\n';
        return {1, error};
    }
    return {c.info().run(Context{c, parsed.positional, out, err}), std::nullopt};
}

}  // namespace ew::cli
