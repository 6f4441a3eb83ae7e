/*
 * Runs one command line against a command tree. execute first completes the tree with help flags
 * and, when the root has subcommands, with the help and completion commands. It then either
 * answers a completion request or finds the target command with findCommand. The remaining words
 * go through parseFlags, which sets each flag as it reads it, so the later checks for required
 * flags and flag groups read the given() state that this parse left behind. The first failed check
 * stops the rest, is printed to err with a usage hint and is returned in the Outcome; otherwise
 * the command's run function decides the status.
 */
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "cli/command_tree.hpp"
#include "cli/completion.hpp"
#include "cli/help.hpp"
#include "cli/quote.hpp"
#include "cli/search.hpp"
#include "cli/words.hpp"

namespace ew::cli {
namespace {

// The positional words in command-line order and, when reading stopped early, the message that
// stopped it.
struct Parsed {
    std::vector<std::string> positional;
    std::optional<std::string> error;
};

// The first faulty word ends the parse.
// fixed text: every refusal below
Parsed parseFlags(const Command& c, std::span<const std::string> args) {
    Parsed p;
    WordReader reader(c, args);
    for (Word w; reader.next(w);) {
        switch (w.kind) {
            case Word::Kind::Positional:
                p.positional.emplace_back(w.text);
                continue;
            case Word::Kind::Flag:
                // set() returns a message when the value does not fit the flag; flags read before
                // this one keep the values they were given.
                if (auto e = w.flag->set(w.value)) {
                    p.error = std::move(e);
                    return p;
                }
                continue;
            case Word::Kind::BadSyntax:
                p.error = fmt::format("bad flag syntax: {}", w.text);
                return p;
            case Word::Kind::UnknownLong:
                p.error = fmt::format("unknown flag: --{}", w.name);
                return p;
            case Word::Kind::UnknownShort:
                // letters holds only the part of the group still unread, so for "-vq" where v is a
                // switch and q unknown the message reads "unknown shorthand flag: 'q' in -q".
                p.error =
                    fmt::format("unknown shorthand flag: {} in -{}",
                                quoteChar(static_cast<unsigned char>(w.letters[0])), w.letters);
                return p;
            case Word::Kind::MissingValue:
                // Empty letters means a long flag at the end of the line, as in "--out" with
                // nothing after it; otherwise a shorthand that needs a value ended both its group
                // and the line.
                if (w.letters.empty()) {
                    p.error = fmt::format("flag needs an argument: {}", w.text);
                } else {
                    p.error =
                        fmt::format("flag needs an argument: {} in -{}",
                                    quoteChar(static_cast<unsigned char>(w.letters[0])), w.letters);
                }
                return p;
        }
    }
    return p;
}

// fixed text
std::optional<std::string> checkArgs(const Command& c, std::size_t n) {
    const ArgRule& rule = c.info().args;
    switch (rule.kind) {
        case ArgRule::Kind::Exactly:
            // For an Exactly rule of 2 and one positional word this gives "accepts 2 arg(s),
            // received 1"; Any accepts every count, zero included.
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

// fixed text
std::optional<std::string> checkRequired(const Command& c) {
    std::vector<std::string> missing;
    // Local and inherited names go into one list and are sorted together, so the message lists
    // them alphabetically whichever section they come from.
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
    // The key is the member names joined by blanks, so two groups with the same members in the
    // same order collapse into one entry.
    for (const auto& g : groups) out.emplace(fmt::format("{}", fmt::join(g, " ")), g);
    return out;
}

std::vector<std::string> givenMembers(const Command& c, const std::vector<std::string>& group) {
    std::vector<std::string> given;
    for (const auto& n : group) {
        // Names that no flag of the command answers to are skipped rather than reported; the sort
        // makes the names in a message come out alphabetically.
        if (const Flag* f = c.flag(n); f != nullptr && f->given()) given.push_back(n);
    }
    std::sort(given.begin(), given.end());
    return given;
}

// fixed text
std::optional<std::string> checkGroups(const Command& c) {
    // Every one-required group is checked before any exclusive group, and only the first failing
    // group's message is returned.
    for (const auto& [name, group] : byName(c.oneRequiredGroups())) {
        if (givenMembers(c, group).empty()) {
            return fmt::format("at least one of the flags in the group [{}] is required", name);
        }
    }
    for (const auto& [name, group] : byName(c.exclusiveGroups())) {
        // For an exclusive group of json and yaml with both given, this reports "[json yaml] were
        // all set".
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
    // Recurses through the whole tree, so every command gets a help flag that execute can query,
    // including the commands added just before by addDefaultCommands.
    c.addHelpFlag();
    for (const auto& sub : c.commands()) addHelpFlags(*sub);
}

// fixed text: the help command's texts and its unknown-topic line
void addHelpCommand(Command& root) {
    // Leaves a help command that is already present alone, so a second call adds no other one.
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
                // The topic words go through the same search as a command line. findCommand
                // reports an error only for an unknown word directly under the root, so a stray
                // word deeper down still shows the help of the deepest command reached.
                Found found = findCommand(root, ctx.args);
                if (found.error) {
                    ctx.err << "Unknown help topic " << backquoteList(ctx.args) << '\n'
                            << usageText(root);
                } else {
                    ctx.out << helpText(*found.command);
                }
                // Both branches return 0: an unknown topic is reported but not treated as a
                // failure.
                return 0;
            },
    });
}

}  // namespace

void addDefaultCommands(Command& root) {
    // The help flags are added after these commands, so the new commands get one as well.
    if (root.hasSubcommands()) {
        addHelpCommand(root);
        addCompletionCommand(root);
    }
    addHelpFlags(root);
}

Outcome execute(Command& root, std::span<const std::string> args, std::ostream& out,
                std::ostream& err) {
    addDefaultCommands(root);

    // A completion request is answered before any search or flag parsing, and only when it is the
    // very first word.
    if (!args.empty() && args.front() == kCompleteRequest) {
        writeCompletions(root, args.subspan(1), out);
        return {};
    }

    Found found = findCommand(root, args);
    // Never null: the search starts at the root and only moves to children it found.
    Command& c = *found.command;
    // fixed text, both lines
    if (found.error) {
        err << "Error: " << *found.error << '\n'
            << fmt::format("Run '{} --help' for usage.\n", c.path());
        return {1, found.error};
    }

    Parsed parsed = parseFlags(c, found.rest);
    std::optional<std::string> error = std::move(parsed.error);
    if (!error) {
        // This lookup relies on addDefaultCommands having given every command a help flag. A help
        // request, or a command with nothing to run, prints the help even when the argument count
        // is wrong, but only after the flags parsed without error.
        if (c.flag("help")->on() || !c.runnable()) {
            out << helpText(c);
            return {};
        }
        error = checkArgs(c, parsed.positional.size());
    }
    // Each check runs only when the ones before it passed, so the user sees one error at a time.
    if (!error) error = checkRequired(c);
    if (!error) error = checkGroups(c);
    // fixed text
    if (error) {
        err << "Error: " << *error << '\n' << usageText(c) << '\n';
        return {1, error};
    }
    // The run function's return value becomes the status; the Context hands it the positional
    // words and both streams.
    return {c.info().run(Context{c, parsed.positional, out, err}), std::nullopt};
}

}  // namespace ew::cli
