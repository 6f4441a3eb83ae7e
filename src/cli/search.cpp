/*
 * Resolves which command of a tree a command line addresses. findCommand repeatedly takes the
 * first word that could name a subcommand, using commandWords and takesNextWord so that flag
 * values are not mistaken for names. withoutWord then drops that word before the search descends a
 * level. The flags of the command reached so far decide which words are values, so the scan is
 * redone at every level. When the search stops at a root with subcommands and a candidate word
 * remains, suggestionsFor picks names close to it by edit distance or prefix for the error.
 */
#include "cli/search.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "cli/quote.hpp"

namespace ew::cli {
namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
    // substr clamps to the string's length, so a prefix longer than s simply fails to match.
    return s.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view s, char c) {
    return s.find(c) != std::string_view::npos;
}

// During the search the help switch is not yet known to take no value.
bool isSwitch(const Flag* f) {
    return f != nullptr && f->isSwitch() && f->name() != "help";
}

// Whether the word is a flag whose value is the next word.
bool takesNextWord(const Command& c, std::string_view s) {
    if (contains(s, '=')) return false;
    // A name that no flag answers to gives nullptr, which is not a switch, so an unknown "--name"
    // also takes the next word.
    if (startsWith(s, "--")) return !isSwitch(c.flag(s.substr(2)));
    // Only a lone letter, as in "-x", can take the next word; a group such as "-abc" never does
    // here.
    if (startsWith(s, "-") && s.size() == 2) return !isSwitch(c.shorthandFlag(s[1]));
    return false;
}

// The words of a command line that may name subcommands.
std::vector<std::string_view> commandWords(const Command& c, std::span<const std::string> args) {
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view s = args[i];
        if (s == "--") break;
        if (takesNextWord(c, s)) {
            ++i;
        } else if (!s.empty() && s[0] != '-') {
            words.push_back(s);
        }
    }
    return words;
}

std::vector<std::string> withoutWord(const Command& c, std::span<const std::string> args,
                                     std::string_view word) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view s = args[i];
        if (s == "--") break;
        if (takesNextWord(c, s)) {
            ++i;
        } else if (s == word) {
            std::vector<std::string> out(args.begin(), args.begin() + static_cast<long>(i));
            out.insert(out.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            return out;
        }
    }
    return {args.begin(), args.end()};
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    // One row suffices because diagonal carries the previous row's value at j-1 before it is
    // overwritten. Example: "stauts" and "status" differ in two places, giving 2.
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<std::string> suggestionsFor(const Command& c, std::string_view word) {
    std::string typed = lower(word);
    std::vector<std::string> out;
    for (const auto& sub : c.commands()) {
        if (!sub->available()) continue;
        std::string name = lower(sub->name());
        // Example: "rem" suggests "remote" by prefix, and "stauts" suggests "status" by distance.
        if (editDistance(typed, name) <= 2 || startsWith(name, typed)) {
            out.emplace_back(sub->name());
        }
    }
    return out;
}

Found findCommand(Command& root, std::span<const std::string> args) {
    Command* c = &root;
    std::vector<std::string> rest(args.begin(), args.end());
    for (;;) {
        auto words = commandWords(*c, rest);
        if (words.empty()) break;
        // The search ends at the first candidate word that names no child; that word and any later
        // ones stay in rest.
        Command* next = c->child(words.front());
        if (next == nullptr) break;
        rest = withoutWord(*c, rest, words.front());
        c = next;
    }
    Found found{c, std::move(rest), std::nullopt};
    // An unmatched word below the root is left as a positional argument for that command; only at
    // a root with subcommands does it become an error.
    if (c->parent() == nullptr && c->hasSubcommands()) {
        if (auto words = commandWords(*c, found.rest); !words.empty()) {
            std::string suggestions;
            // fixed text
            if (auto names = suggestionsFor(*c, words.front()); !names.empty()) {
                suggestions = "\n\nDid you mean this?\n";
                for (const auto& n : names) suggestions += fmt::format("\t{}\n", n);
            }
            found.error = fmt::format("unknown command {} for {}{}", quote(words.front()),
                                      quote(c->path()), suggestions);
        }
    }
    return found;
}

}  // namespace ew::cli
