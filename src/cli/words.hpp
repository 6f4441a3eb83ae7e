#pragma once
// Internal to cli: the one reader of the command-line grammar, shared by the parser
// (execute.cpp), which refuses what it cannot read, and the completion's replay of the typed
// words (completion.cpp), which passes over it. Flags and positional arguments may be mixed;
// "--name=value", "--name value", "-abc" (one-letter flags read from left to right, the last
// of which may take the rest of the word or the next word as its value, "-n=value" too); "--"
// ends the flags and a lone "-" is a positional argument.

#include <span>
#include <string>
#include <string_view>

#include "cli/command_tree.hpp"

namespace ew::cli {

struct Word {
    enum class Kind {
        Positional,    // `text`; `afterDash` when it came after "--"
        Flag,          // `flag` with `value` (a switch's is "true" unless one is given)
        MissingValue,  // `flag` takes a value and nothing follows it
        UnknownLong,   // no flag named `name`
        UnknownShort,  // no flag has the letter letters[0]; the rest of the group is dropped
        BadSyntax,     // "---x" or "--=x"
    };
    Kind kind = Kind::Positional;
    std::string_view text;     // the whole word as typed
    std::string_view name;     // a long flag's name as typed (UnknownLong)
    std::string_view letters;  // a one-letter group from the letter in question onwards
    Flag* flag = nullptr;
    std::string value;
    bool afterDash = false;
};

class WordReader {
  public:
    WordReader(const Command& command, std::span<const std::string> words)
        : command_(&command), words_(words) {}

    // Flags are looked up in this command from the next word on (the completion's replay
    // descends into subcommands as it reads their names).
    void setCommand(const Command& command) { command_ = &command; }

    // The next word or flag; false at the end.
    bool next(Word& word);

    // Whether "--" has been read.
    bool afterDash() const { return afterDash_; }

  private:
    bool readLetter(Word& word);

    const Command* command_;
    std::span<const std::string> words_;
    std::size_t at_ = 0;
    std::string_view letters_;  // what is left of a group of one-letter flags
    std::string_view group_;    // the word the group came from
    bool afterDash_ = false;
};

}  // namespace ew::cli
