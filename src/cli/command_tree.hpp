#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ew::cli {

class Command;

// How many positional arguments a command accepts.
struct ArgRule {
    enum class Kind { Any, Exactly, AtLeast };
    Kind kind = Kind::Any;
    std::size_t n = 0;

    static ArgRule exactly(std::size_t n) { return {Kind::Exactly, n}; }
    static ArgRule atLeast(std::size_t n) { return {Kind::AtLeast, n}; }
};

// What a handler is given: the command that was found, the positional arguments left once
// flags and their values are removed (in their order), and the two output streams.
struct Context {
    const Command& command;
    const std::vector<std::string>& args;
    std::ostream& out;
    std::ostream& err;
};

// Returns the process exit status.
using Handler = std::function<int(const Context&)>;

// A value the shell may offer while completing, with an optional description.
struct Candidate {
    std::string value;
    std::string description{};
};

// What a completer is given: the part of the value typed so far, the flags already on the
// line by long name (the last value of each; a switch as "true"), and the positional
// arguments before the word under completion.
struct CompletionRequest {
    std::string_view prefix;
    const std::map<std::string, std::string, std::less<>>& flags;
    std::span<const std::string> args;
};

// Finds the values of a flag or a positional argument while the user waits at the prompt: it
// may ask elsewhere, must bound how long that takes, and prints nothing; a failure gives no
// candidates. What it gives is filtered by the prefix afterwards.
using Completer = std::function<std::vector<Candidate>(const CompletionRequest&)>;

struct CommandInfo {
    std::string use{};  // the name, optionally followed by a blank and an argument synopsis
    std::string shortHelp{};
    std::string longHelp{};
    std::string example{};  // each line indented by two blanks
    ArgRule args{};
    Handler run{};  // empty: the command only shows its help
    bool hidden = false;
};

// A text or switch flag. Its value lives in storage bound when the flag is made, or in the
// flag itself when none was given.
class Flag {
  public:
    enum class Kind { Text, Switch };

    Flag(std::string name, char shorthand, Kind kind, std::string defaultValue, std::string usage,
         std::string* text, bool* on);
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;

    const std::string& name() const { return name_; }
    char shorthand() const { return shorthand_; }  // '\0' when it has none
    bool isSwitch() const { return kind_ == Kind::Switch; }
    const std::string& defaultValue() const { return default_; }
    const std::string& usage() const { return usage_; }
    bool required() const { return required_; }
    // Present on the command line, whatever its value.
    bool given() const { return given_; }
    const std::string& text() const { return *text_; }
    bool on() const { return *on_; }

    // Stores a value typed by the user and marks the flag given; on a bad switch value
    // returns the error text instead.
    std::optional<std::string> set(std::string_view value);

    // Where completion finds the flag's values; without one it offers file names.
    void completeWith(Completer completer) { completer_ = std::move(completer); }
    const Completer& completer() const { return completer_; }

  private:
    friend class Command;

    std::string name_;
    char shorthand_;
    Kind kind_;
    std::string default_;
    std::string usage_;
    bool required_ = false;
    bool given_ = false;
    std::string ownText_;
    bool ownOn_ = false;
    std::string* text_;
    bool* on_;
    Completer completer_;
};

// One node of a command tree. A tree is built once and not moved: flags hold pointers into
// the storage they are bound to, and the tree's nodes point to their parents.
class Command {
  public:
    explicit Command(CommandInfo info);
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Adds a subcommand; subcommands keep the order in which they were added.
    Command& add(CommandInfo info);
    // Adds the subcommand that shows the help of others; it is listed but does not count as
    // an available command of its own.
    Command& addHelpCommand(CommandInfo info);
    void remove(std::string_view name);

    // Flags of this command only. `storage` may be null, the flag then keeps its own value.
    Flag& textFlag(std::string name, char shorthand, std::string* storage, std::string usage,
                   std::string defaultValue = {});
    Flag& switchFlag(std::string name, char shorthand, bool* storage, std::string usage);
    // A flag that every descendant inherits, with one value shared by all of them.
    Flag& persistentTextFlag(std::string name, char shorthand, std::string* storage,
                             std::string usage, std::string defaultValue = {});

    void markRequired(std::string_view flagName);
    // Groups are named by their members joined with a blank, in the order given here.
    void oneRequired(std::vector<std::string> flagNames);
    void mutuallyExclusive(std::vector<std::string> flagNames);

    // Adds the switch --help (shorthand -h unless another flag took that letter) when the
    // command does not have it yet.
    void addHelpFlag();

    // Where completion finds the command's positional arguments (the values already typed are
    // not offered again); without one it offers file names.
    void completeArgsWith(Completer completer) { argsCompleter_ = std::move(completer); }
    const Completer& argsCompleter() const { return argsCompleter_; }

    const CommandInfo& info() const { return info_; }
    std::string_view name() const;
    // The names from the root down, joined with blanks.
    std::string path() const;
    // The path with the argument synopsis, and " [flags]" when the command has flags.
    std::string useLine() const;
    const Command* parent() const { return parent_; }
    const Command& root() const;
    const std::vector<std::unique_ptr<Command>>& commands() const { return children_; }
    std::vector<const Command*> sortedCommands() const;
    Command* child(std::string_view name) const;

    bool runnable() const { return static_cast<bool>(info_.run); }
    bool hasSubcommands() const { return !children_.empty(); }
    // Shown in the command list of its parent (the help command is listed, but is not
    // otherwise counted as available).
    bool available() const;
    bool hasAvailableSubcommands() const;
    bool isHelpCommand() const;

    // Flags in the order they were added: this command's own, and those it inherits from
    // its ancestors (nearest first, names this command defines itself left out).
    std::vector<Flag*> localFlags() const;
    std::vector<Flag*> inheritedFlags() const;
    Flag* flag(std::string_view name) const;
    Flag* shorthandFlag(char c) const;

    const std::vector<std::vector<std::string>>& oneRequiredGroups() const { return oneRequired_; }
    const std::vector<std::vector<std::string>>& exclusiveGroups() const { return exclusive_; }

  private:
    Flag& addFlag(std::unique_ptr<Flag> flag, bool persistent);

    CommandInfo info_;
    Command* parent_ = nullptr;
    std::vector<std::unique_ptr<Command>> children_;
    const Command* helpCommand_ = nullptr;
    std::vector<std::unique_ptr<Flag>> flags_;
    std::vector<Flag*> persistent_;
    std::vector<std::vector<std::string>> oneRequired_;
    std::vector<std::vector<std::string>> exclusive_;
    Completer argsCompleter_;
};

// The outcome of one command line: the exit status and, after a parser error, its text
// (already reported on the error stream with the usage; the caller may repeat it).
struct Outcome {
    int status = 0;
    std::optional<std::string> error;
};

// Completes the tree the way a command line sees it: the default `help` and `completion`
// commands on a root with subcommands, and --help on every command. Done once per tree;
// execute does it, and so must anything else that describes the tree (the manual pages).
void addDefaultCommands(Command& root);

// Runs one command line (program name left out) against the tree: adds the default commands
// (addDefaultCommands), finds the command, parses and checks its flags and arguments, and
// calls its handler or shows its help.
Outcome execute(Command& root, std::span<const std::string> args, std::ostream& out,
                std::ostream& err);

// The hidden command that completion scripts call back into; it exists only while invoked.
inline constexpr std::string_view kCompleteRequest = "__complete";

}  // namespace ew::cli
