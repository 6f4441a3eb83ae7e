/*
 * Writes one manual page per command of a tree in the roff man macros. manualPages walks the tree
 * breadth first and, for each command, assembles the header, name, synopsis, description, command
 * list, flag sections, examples, the ManualInfo entries shared by all pages, and the
 * cross-references. Every piece of user text passes through roffText, which escapes what roff
 * would read as requests or escapes, and quotedArg adds the quoting for request arguments. lines
 * and blocks split the help texts, and addBlocks, addExamples and addEntryText lay each block out.
 */
#include "cli/roff.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "cli/help.hpp"

namespace ew::cli {
namespace {

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        // When no newline is left, npos minus start is huge and substr clamps it, so the last
        // piece runs to the end. The result always has at least one element, so callers may take
        // front() even of an empty text; "a\n" yields "a" and an empty line.
        std::size_t nl = text.find('\n', start);
        out.push_back(text.substr(start, nl - start));
        if (nl == std::string_view::npos) return out;
        start = nl + 1;
    }
}

std::string_view trimRight(std::string_view s) {
    // Only blanks, tabs and newlines are trimmed; a carriage return stays.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// The text between blank lines, each block's lines without trailing blanks; blank lines at the
// ends and runs of them count once.
std::vector<std::vector<std::string_view>> blocks(std::string_view text) {
    std::vector<std::vector<std::string_view>> out;
    bool open = false;
    for (std::string_view line : lines(text)) {
        line = trimRight(line);
        // Example: "a\n\n\nb\n" gives two blocks, {a} and {b}, because blank lines only close the
        // block that is open.
        if (line.empty()) {
            open = false;
            continue;
        }
        if (!open) out.emplace_back();
        open = true;
        out.back().push_back(line);
    }
    return out;
}

std::string pageName(const Command& c) {
    std::string name = c.path();
    // Example: the path "app remote add" becomes "app-remote-add", which also names the file
    // "app-remote-add.1".
    std::replace(name.begin(), name.end(), ' ', '-');
    return name;
}

std::string pageRef(const Command& c) {
    return fmt::format("\\fB{}\\fR(1)", roffText(pageName(c)));
}

// An argument of a request line, between double quotes.
std::string quotedArg(std::string_view text) {
    std::string out = roffText(text);
    std::string quoted = "\"";
    for (char ch : out) {
        // roffText leaves double quotes alone, but inside a request argument one would end the
        // argument, so it becomes a glyph escape.
        if (ch == '"') {
            quoted += "\\(dq";
        } else {
            quoted += ch;
        }
    }
    return quoted + "\"";
}

std::string upper(std::string s) {
    for (char& ch : s) {
        // Only ASCII letters change; other bytes, including those of UTF-8 sequences, stay as they
        // are.
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return s;
}

// A block whose lines are all indented is shown as it is written (commands to type, in the
// help as in the examples); any other keeps its line breaks and is filled no further.
void addBlocks(std::string& out, std::string_view text) {
    for (const auto& block : blocks(text)) {
        bool verbatim = std::all_of(block.begin(), block.end(),
                                    [](std::string_view l) { return l.starts_with("  "); });
        out += ".PP\n";
        if (verbatim) {
            out += ".RS 4\n.nf\n";
            for (std::string_view l : block) out += roffText(l.substr(2)) + "\n";
            out += ".fi\n.RE\n";
        } else {
            for (std::size_t i = 0; i < block.size(); ++i) {
                // .br between lines keeps the help text's line breaks.
                if (i > 0) out += ".br\n";
                out += roffText(block[i]) + "\n";
            }
        }
    }
}

// The examples: one indented block, its groups parted by empty lines as in the help.
void addExamples(std::string& out, std::string_view text) {
    out += ".SH EXAMPLES\n.PP\n.RS 4\n.nf\n";
    auto all = lines(trimRight(text));
    std::size_t first = 0;
    while (first < all.size() && trimRight(all[first]).empty()) ++first;
    for (std::size_t i = first; i < all.size(); ++i) {
        std::string_view l = trimRight(all[i]);
        // Only the help text's two-blank indent is removed; any deeper indentation survives.
        if (l.starts_with("  ")) l.remove_prefix(2);
        out += l.empty() ? std::string(".sp") : roffText(l);
        out += "\n";
    }
    out += ".fi\n.RE\n";
}

void addFlags(std::string& out, std::string_view heading, std::vector<Flag*> flags) {
    if (flags.empty()) return;
    // flags is a copy, so sorting it leaves the command's own order untouched; the stable sort
    // keeps equal names in their given order.
    std::stable_sort(flags.begin(), flags.end(),
                     [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
    out += fmt::format(".SH {}\n", heading);
    for (const Flag* f : flags) {
        out += ".TP\n";
        if (f->shorthand() != '\0') {
            // roffText turns the hyphen into a minus escape, so "-p" is written as "\-p" in bold.
            out += fmt::format("\\fB{}\\fR, ", roffText(std::string("-") + f->shorthand()));
        }
        out += fmt::format("\\fB{}\\fR", roffText("--" + f->name()));
        if (!f->isSwitch()) out += " \\fIstring\\fR";
        out += '\n';
        // The same usage and default note as in the help text, escaped together.
        out += roffText(f->usage() + defaultNote(*f));
        out += '\n';
    }
}

// The text of a tagged paragraph: its line breaks kept, its blocks parted by indented
// paragraphs, so all of it stays under the tag.
void addEntryText(std::string& out, std::string_view text) {
    auto all = blocks(text);
    for (std::size_t b = 0; b < all.size(); ++b) {
        // An untagged .IP keeps later blocks at the tagged paragraph's indent instead of returning
        // to the margin.
        if (b > 0) out += ".IP\n";
        for (std::size_t i = 0; i < all[b].size(); ++i) {
            if (i > 0) out += ".br\n";
            out += roffText(all[b][i]) + "\n";
        }
    }
}

void addEntries(std::string& out, std::string_view heading, std::string_view termFont,
                const std::vector<ManualEntry>& entries) {
    if (entries.empty()) return;
    out += fmt::format(".SH {}\n", heading);
    for (const ManualEntry& e : entries) {
        // termFont is a roff font letter, so "B" sets the term in bold through \fB and "I" in
        // italic through \fI.
        out += fmt::format(".TP\n\\f{}{}\\fR\n", termFont, roffText(e.term));
        addEntryText(out, e.text);
    }
}

}  // namespace

std::string roffText(std::string_view text) {
    std::string out;
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t n = utf8::decode(text, i, c);
        // An ill-formed sequence becomes the replacement character, and invalidLength decides how
        // many bytes it takes up so the loop always advances.
        if (n == 0) {
            c = utf8::kReplacement;
            n = utf8::invalidLength(text, i);
        }
        i += n;
        // A request starts with "." or "'" at the beginning of a line; "\&" takes that away.
        if (lineStart && c == '.') out += "\\&";
        lineStart = c == '\n';
        switch (c) {
            case '\\':
                out += "\\e";
                break;
            case '-':
                out += "\\-";  // a minus sign, so commands copied from the page still work
                break;
            case '\'':
                out += "\\(aq";
                break;
            case '`':
                out += "\\(ga";
                break;
            default:
                if (c < 0x80) {
                    out += static_cast<char>(c);
                } else {
                    // Example: é, code point E9, becomes "\[u00E9]"; the hex is uppercase and at
                    // least four digits wide.
                    out += fmt::format("\\[u{:04X}]", static_cast<std::uint32_t>(c));
                }
        }
    }
    return out;
}

std::vector<ManualPage> manualPages(const Command& root, const ManualInfo& info) {
    std::vector<const Command*> commands = {&root};
    // Indexing rather than iterators lets the vector grow while it is walked, which gives
    // breadth-first order: the root, its available children, then theirs. Children of a command
    // that is not available are never reached.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        for (const auto& sub : commands[i]->commands()) {
            if (sub->available()) commands.push_back(sub.get());
        }
    }

    std::vector<ManualPage> pages;
    for (const Command* c : commands) {
        std::string out =
            fmt::format(".\\\" Made from the command tree of {}; change the help texts instead.\n",
                        root.name());
        // The title is the page name in capitals, the section is 1, and the date and source fill
        // the footer.
        out += fmt::format(".TH {} 1 {} {} \"User Commands\"\n", quotedArg(upper(pageName(*c))),
                           quotedArg(info.date), quotedArg(info.source));
        out += fmt::format(".SH NAME\n{} \\- {}\n", roffText(pageName(*c)),
                           roffText(lines(c->info().shortHelp).front()));

        out += ".SH SYNOPSIS\n";
        std::vector<std::string> synopsis;
        const std::string path = c->path();
        if (c->runnable()) {
            std::string use = c->useLine();
            synopsis.push_back(
                fmt::format("\\fB{}\\fR{}", roffText(path), roffText(use.substr(path.size()))));
        }
        if (c->hasAvailableSubcommands()) {
            synopsis.push_back(fmt::format("\\fB{}\\fR [command]", roffText(path)));
        }
        for (std::size_t i = 0; i < synopsis.size(); ++i) {
            if (i > 0) out += ".br\n";
            out += synopsis[i] + "\n";
        }

        out += ".SH DESCRIPTION\n";
        addBlocks(out, c->info().longHelp.empty() ? c->info().shortHelp : c->info().longHelp);

        if (c->hasAvailableSubcommands()) {
            out += ".SH COMMANDS\n";
            for (const Command* sub : c->sortedCommands()) {
                if (!sub->available()) continue;
                out += fmt::format(".TP\n\\fB{}\\fR\n{}\n", roffText(sub->name()),
                                   roffText(lines(sub->info().shortHelp).front()));
            }
        }
        addFlags(out, "OPTIONS", c->localFlags());
        addFlags(out, "OPTIONS INHERITED FROM PARENT COMMANDS", c->inheritedFlags());
        // Environment, files and exit status come from info, so every page repeats the same
        // entries.
        if (!c->info().example.empty()) addExamples(out, c->info().example);
        addEntries(out, "ENVIRONMENT", "B", info.environment);
        addEntries(out, "FILES", "I", info.files);
        addEntries(out, "EXIT STATUS", "B", info.exitStatus);

        std::vector<std::string> related;
        // The parent link comes first, then the available subcommands in sorted order.
        if (c->parent() != nullptr) related.push_back(pageRef(*c->parent()));
        for (const Command* sub : c->sortedCommands()) {
            if (sub->available()) related.push_back(pageRef(*sub));
        }
        if (!related.empty()) out += fmt::format(".SH SEE ALSO\n{}\n", fmt::join(related, ", "));

        pages.push_back({pageName(*c) + ".1", std::move(out)});
    }
    return pages;
}

}  // namespace ew::cli
