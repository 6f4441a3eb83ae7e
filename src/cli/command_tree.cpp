/*
 * Builds a tree of commands and their flags, and answers lookups over it. Each command owns its
 * subcommands and flags through unique_ptr, so their addresses stay fixed while the vectors grow;
 * subcommands point back to their parent. A flag writes its value either into storage the caller
 * bound or into its own fields. Persistent flags are also listed in `persistent_`, and descendants
 * find them by walking up through `parent_`.
 */
#include "cli/command_tree.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cli/quote.hpp"

namespace ew::cli {
namespace {

// Only these exact spellings are accepted, so "yes" or "on" give nullopt.
std::optional<bool> parseSwitch(std::string_view v) {
    if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") {
        return true;
    }
    if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") {
        return false;
    }
    return std::nullopt;
}

}  // namespace

// When `text` or `on` is null, the pointers aim at the flag's own members, so a Flag must stay
// where it was made.
Flag::Flag(std::string name, char shorthand, Kind kind, std::string defaultValue, std::string usage,
           std::string* text, bool* on)
    : name_(std::move(name)),
      shorthand_(shorthand),
      kind_(kind),
      default_(std::move(defaultValue)),
      usage_(std::move(usage)),
      text_(text != nullptr ? text : &ownText_),
      on_(on != nullptr ? on : &ownOn_) {
    // The default is written into the bound storage, overwriting whatever it held. A switch starts
    // on only if its default is exactly "true".
    if (isSwitch()) {
        *on_ = default_ == "true";
    } else {
        *text_ = default_;
    }
}

// On a bad switch value, the storage and `given_` are left untouched.
std::optional<std::string> Flag::set(std::string_view value) {
    if (isSwitch()) {
        auto v = parseSwitch(value);
        if (!v) {
            // For example, a flag 'v' named "verbose" is shown as "-v, --verbose".
            std::string shown = shorthand_ != '\0' ? fmt::format("-{}, --{}", shorthand_, name_)
                                                   : fmt::format("--{}", name_);
            // fixed text
            return fmt::format("invalid argument {} for {} flag: invalid boolean value",
                               quote(value), quote(shown));
        }
        *on_ = *v;
    } else {
        text_->assign(value);
    }
    given_ = true;
    return std::nullopt;
}

Command::Command(CommandInfo info) : info_(std::move(info)) {}

Command& Command::add(CommandInfo info) {
    // The unique_ptr keeps the child's address stable across reallocation, so `parent_` and the
    // returned reference stay valid.
    auto& c = children_.emplace_back(std::make_unique<Command>(std::move(info)));
    c->parent_ = this;
    return *c;
}

Command& Command::addHelpCommand(CommandInfo info) {
    Command& c = add(std::move(info));
    helpCommand_ = &c;
    return c;
}

void Command::remove(std::string_view name) {
    // `helpCommand_` is cleared before the erase so it never points at a destroyed child.
    if (helpCommand_ != nullptr && helpCommand_->name() == name) helpCommand_ = nullptr;
    // Every child with that name is removed, not just the first.
    std::erase_if(children_, [&](const auto& c) { return c->name() == name; });
}

Flag& Command::addFlag(std::unique_ptr<Flag> flag, bool persistent) {
    // `persistent_` holds a non-owning pointer to the same Flag that `flags_` owns.
    Flag& f = *flags_.emplace_back(std::move(flag));
    if (persistent) persistent_.push_back(&f);
    return f;
}

Flag& Command::textFlag(std::string name, char shorthand, std::string* storage, std::string usage,
                        std::string defaultValue) {
    return addFlag(
        std::make_unique<Flag>(std::move(name), shorthand, Flag::Kind::Text,
                               std::move(defaultValue), std::move(usage), storage, nullptr),
        false);
}

Flag& Command::switchFlag(std::string name, char shorthand, bool* storage, std::string usage) {
    return addFlag(std::make_unique<Flag>(std::move(name), shorthand, Flag::Kind::Switch, "false",
                                          std::move(usage), nullptr, storage),
                   false);
}

Flag& Command::persistentTextFlag(std::string name, char shorthand, std::string* storage,
                                  std::string usage, std::string defaultValue) {
    return addFlag(
        std::make_unique<Flag>(std::move(name), shorthand, Flag::Kind::Text,
                               std::move(defaultValue), std::move(usage), storage, nullptr),
        true);
}

void Command::markRequired(std::string_view flagName) {
    // Only this command's own flags are searched. An unknown name is silently ignored.
    for (auto& f : flags_) {
        if (f->name() == flagName) f->required_ = true;
    }
}

void Command::oneRequired(std::vector<std::string> flagNames) {
    oneRequired_.push_back(std::move(flagNames));
}

void Command::mutuallyExclusive(std::vector<std::string> flagNames) {
    exclusive_.push_back(std::move(flagNames));
}

void Command::addHelpFlag() {
    // `flag` also finds inherited flags, so an ancestor's persistent "help" counts as present.
    if (flag("help") != nullptr) return;
    // 'h' is used only if neither this command's flags nor its inherited ones already use that
    // letter.
    char shorthand = shorthandFlag('h') == nullptr ? 'h' : '\0';
    std::string_view n = name();
    // fixed text
    switchFlag("help", shorthand, nullptr,
               n.empty() ? std::string("help for this command") : fmt::format("help for {}", n));
}

std::string_view Command::name() const {
    std::string_view use = info_.use;
    // For a use of "get <key>" this gives "get". Without a blank, find returns npos and the whole
    // string is kept.
    return use.substr(0, use.find(' '));
}

std::string Command::path() const {
    if (parent_ == nullptr) return std::string(name());
    // For example, "app config get" for a grandchild of the root "app".
    return fmt::format("{} {}", parent_->path(), name());
}

std::string Command::useLine() const {
    // The parent's path joined to the full use, e.g. "app config" and "get <key>" give "app config
    // get <key>". For the root, the use is left as written.
    std::string line =
        parent_ != nullptr ? fmt::format("{} {}", parent_->path(), info_.use) : info_.use;
    bool hasFlags = !localFlags().empty() || !inheritedFlags().empty();
    // fixed text
    if (hasFlags && line.find("[flags]") == std::string::npos) line += " [flags]";
    return line;
}

const Command& Command::root() const {
    const Command* c = this;
    while (c->parent_ != nullptr) c = c->parent_;
    return *c;
}

std::vector<const Command*> Command::sortedCommands() const {
    std::vector<const Command*> out;
    for (const auto& c : children_) out.push_back(c.get());
    // A stable sort keeps children with equal names in the order they were added.
    std::stable_sort(out.begin(), out.end(),
                     [](const Command* a, const Command* b) { return a->name() < b->name(); });
    return out;
}

Command* Command::child(std::string_view name) const {
    for (const auto& c : children_) {
        if (c->name() == name) return c.get();
    }
    return nullptr;
}

bool Command::isHelpCommand() const {
    return parent_ != nullptr && parent_->helpCommand_ == this;
}

bool Command::available() const {
    if (info_.hidden || isHelpCommand()) return false;
    // This recurses down the tree, so a command with no handler is available only if some
    // descendant is runnable.
    return runnable() || hasAvailableSubcommands();
}

bool Command::hasAvailableSubcommands() const {
    return std::any_of(children_.begin(), children_.end(),
                       [](const auto& c) { return c->available(); });
}

std::vector<Flag*> Command::localFlags() const {
    std::vector<Flag*> out;
    for (const auto& f : flags_) out.push_back(f.get());
    return out;
}

std::vector<Flag*> Command::inheritedFlags() const {
    std::vector<Flag*> out;
    // A name is taken if this command defines it or a nearer ancestor's persistent flag already
    // supplied it. For example, a parent's "config" hides the grandparent's "config".
    auto taken = [&](const std::string& n) {
        return std::any_of(flags_.begin(), flags_.end(),
                           [&](const auto& f) { return f->name() == n; }) ||
               std::any_of(out.begin(), out.end(), [&](const Flag* f) { return f->name() == n; });
    };
    for (const Command* a = parent_; a != nullptr; a = a->parent_) {
        for (Flag* f : a->persistent_) {
            if (!taken(f->name())) out.push_back(f);
        }
    }
    return out;
}

Flag* Command::flag(std::string_view name) const {
    for (const auto& f : flags_) {
        if (f->name() == name) return f.get();
    }
    for (Flag* f : inheritedFlags()) {
        if (f->name() == name) return f;
    }
    return nullptr;
}

Flag* Command::shorthandFlag(char c) const {
    // '\0' means "no shorthand". Returning early stops it from matching every flag that lacks one.
    if (c == '\0') return nullptr;
    for (const auto& f : flags_) {
        if (f->shorthand() == c) return f.get();
    }
    for (Flag* f : inheritedFlags()) {
        if (f->shorthand() == c) return f;
    }
    return nullptr;
}

}  // namespace ew::cli
