/*
 * Builds the help and usage texts that the command runner prints. helpText puts the long or short
 * description above usageText. usageText gathers the use lines, examples, the subcommand list and
 * the two flag sections laid out by flagUsages, and defaultNote appends each flag's default. All
 * of it is rebuilt from the command tree on each call.
 */
#include "cli/help.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "cli/quote.hpp"

namespace ew::cli {
namespace {

// The name column of the command list is never narrower than this, so short names still line up.
constexpr std::size_t kMinNamePadding = 11;

std::string_view trimEnd(std::string_view s) {
    std::string_view t = trimSpace(s);
    if (t.empty()) return {};
    // The trimmed view points into s, so its offset plus its length marks where the kept text
    // ends; leading blanks stay, which keeps indented lines intact.
    return s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size());
}

}  // namespace

// fixed text: the flag lines below, to the space
std::string defaultNote(const Flag& f) {
    if (f.isSwitch()) {
        // A switch defaulting to "true" gets " (default true)" unquoted, and one defaulting to
        // false gets nothing; other flags get their default quoted, as in " (default "8080")".
        return f.defaultValue() != "false" ? fmt::format(" (default {})", f.defaultValue()) : "";
    }
    return f.defaultValue().empty() ? "" : fmt::format(" (default {})", quote(f.defaultValue()));
}

std::string flagUsages(std::span<Flag* const> flags) {
    std::vector<Flag*> sorted(flags.begin(), flags.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Flag* a, const Flag* b) { return a->name() < b->name(); });

    std::vector<std::string> names;
    std::size_t width = 0;
    for (const Flag* f : sorted) {
        std::string n = f->shorthand() != '\0'
                            ? fmt::format("  -{}, --{}", f->shorthand(), f->name())
                            : fmt::format("      --{}", f->name());
        if (!f->isSwitch()) n += " string";
        width = std::max(width, n.size());
        names.push_back(std::move(n));
    }

    std::string out;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Flag& f = *sorted[i];
        out += names[i];
        // Example: with a longest name part of 20 characters, a name of 14 gets 9 blanks, putting
        // every usage text 3 blanks past the longest.
        out.append(width - names[i].size() + 3, ' ');
        out += f.usage();
        out += defaultNote(f);
        out += '\n';
    }
    return out;
}

// fixed text
std::string usageText(const Command& c) {
    std::string out = "Usage:";
    bool listsCommands = c.hasAvailableSubcommands();
    if (c.runnable()) out += fmt::format("\n  {}", c.useLine());
    if (listsCommands) out += fmt::format("\n  {} [command]", c.path());
    if (!c.info().example.empty()) out += fmt::format("\n\nExamples:\n{}", c.info().example);
    if (listsCommands) {
        std::size_t pad = kMinNamePadding;
        // The width counts every subcommand, shown or not, so the column does not shift when one
        // is hidden.
        for (const auto& sub : c.commands()) pad = std::max(pad, sub->name().size());
        out += "\n\nAvailable Commands:";
        for (const Command* sub : c.sortedCommands()) {
            // The help command is listed even when it is not available.
            if (!sub->available() && !sub->isHelpCommand()) continue;
            out += fmt::format("\n  {:<{}} {}", sub->name(), pad, sub->info().shortHelp);
        }
    }
    if (auto local = c.localFlags(); !local.empty()) {
        out += "\n\nFlags:\n";
        // flagUsages ends with a line break; trimming it lets each section join the next with
        // exactly one empty line.
        out += trimEnd(flagUsages(local));
    }
    if (auto inherited = c.inheritedFlags(); !inherited.empty()) {
        out += "\n\nGlobal Flags:\n";
        out += trimEnd(flagUsages(inherited));
    }
    if (listsCommands) {
        out += fmt::format("\n\nUse \"{} [command] --help\" for more information about a command.",
                           c.path());
    }
    out += '\n';
    return out;
}

std::string helpText(const Command& c) {
    std::string out;
    std::string_view text = c.info().longHelp.empty() ? c.info().shortHelp : c.info().longHelp;
    if (!text.empty()) {
        out += trimEnd(text);
        out += "\n\n";
    }
    if (c.runnable() || c.hasSubcommands()) out += usageText(c);
    return out;
}

}  // namespace ew::cli
