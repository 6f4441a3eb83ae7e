#include "cli/completion.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cli/words.hpp"
#include "completion_bash.hpp"
#include "completion_fish.hpp"
#include "completion_powershell.hpp"
#include "completion_zsh.hpp"

namespace ew::cli {
namespace {

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string_view::npos;
         pos = hit + from.size()) {
        out.append(text.substr(pos, hit - pos)).append(to);
    }
    out.append(text.substr(pos));
    return out;
}

std::string identifier(std::string_view program) {
    std::string id(program);
    for (char& c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ok) c = '_';
    }
    return id;
}

struct ShellInfo {
    Shell shell;
    std::string_view name;
    std::string_view longHelp;
};

// fixed text: each shell's help
constexpr ShellInfo kShells[] = {
    {Shell::Bash, "bash",
     "Print the bash completion script for @PROGRAM@.\n\n"
     "The script needs nothing beyond the programmable completion built into bash.\n\n"
     "Load it in the current shell:\n\n"
     "  source <(@PROGRAM@ completion bash)\n\n"
     "Load it in every new shell by saving it where bash looks for completion scripts:\n\n"
     "  @PROGRAM@ completion bash > ~/.local/share/bash-completion/completions/@PROGRAM@\n\n"
     "Start a new shell to put the change into effect."},
    {Shell::Fish, "fish",
     "Print the fish completion script for @PROGRAM@.\n\n"
     "Load it in the current shell:\n\n"
     "  @PROGRAM@ completion fish | source\n\n"
     "Load it in every new shell:\n\n"
     "  @PROGRAM@ completion fish > ~/.config/fish/completions/@PROGRAM@.fish\n\n"
     "Start a new shell to put the change into effect."},
    {Shell::PowerShell, "powershell",
     "Print the PowerShell completion script for @PROGRAM@.\n\n"
     "Load it in the current session:\n\n"
     "  @PROGRAM@ completion powershell | Out-String | Invoke-Expression\n\n"
     "Load it in every new session by adding the line above to your PowerShell profile\n"
     "(the file named by $PROFILE)."},
    {Shell::Zsh, "zsh",
     "Print the zsh completion script for @PROGRAM@.\n\n"
     "The zsh completion system must be turned on; if it is not, add this to ~/.zshrc:\n\n"
     "  autoload -Uz compinit && compinit\n\n"
     "Load it in the current shell:\n\n"
     "  source <(@PROGRAM@ completion zsh)\n\n"
     "Load it in every new shell by saving it as _@PROGRAM@ in a directory of $fpath:\n\n"
     "  @PROGRAM@ completion zsh > \"${fpath[1]}/_@PROGRAM@\"\n\n"
     "Start a new shell to put the change into effect."},
};

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

std::string firstLine(std::string_view s) {
    return std::string(s.substr(0, s.find('\n')));
}

// Values from elsewhere go into the answer's lines and then onto the user's terminal: a line
// feed or tab would break the answer, and other control bytes could drive the terminal.
bool isControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

bool printable(std::string_view s) {
    return !s.empty() && std::none_of(s.begin(), s.end(), isControl);
}

std::string oneLine(std::string_view s) {
    std::string out(s);
    std::replace_if(out.begin(), out.end(), isControl, ' ');
    return out;
}

}  // namespace

// The scripts live in src/cli/completion/, built in byte for byte. In them @PROGRAM@ stands for
// the program's name, @ID@ for the name made fit for a shell function and @NODESC@ for 1 when
// descriptions are left out, else 0 ($true and $false in PowerShell).
// fixed text
std::string completionScript(Shell shell, std::string_view program, bool descriptions) {
    std::string_view text;
    switch (shell) {
        case Shell::Bash:
            text = embedded::kBashCompletion;
            break;
        case Shell::Zsh:
            text = embedded::kZshCompletion;
            break;
        case Shell::Fish:
            text = embedded::kFishCompletion;
            break;
        case Shell::PowerShell:
            text = embedded::kPowerShellCompletion;
            break;
    }
    std::string out = replaceAll(text, "@PROGRAM@", program);
    out = replaceAll(out, "@ID@", identifier(program));
    if (shell == Shell::PowerShell) {
        return replaceAll(out, "@NODESC@", descriptions ? "$false" : "$true");
    }
    return replaceAll(out, "@NODESC@", descriptions ? "0" : "1");
}

// fixed text: every help line below
void addCompletionCommand(Command& root) {
    if (root.child("completion") != nullptr) return;
    std::string program(root.name());
    Command& completion = root.add({
        .use = "completion",
        .shortHelp = "Generate the autocompletion script for the specified shell",
        .longHelp = replaceAll(
            "Print a script that teaches your shell to complete the commands and flags of "
            "@PROGRAM@.\n\n"
            "Choose the shell with one of the commands below; the help of each tells how to "
            "load its script.",
            "@PROGRAM@", program),
    });
    for (const ShellInfo& info : kShells) {
        Command& sub = completion.add({
            .use = std::string(info.name),
            .shortHelp = fmt::format("Generate the autocompletion script for {}", info.name),
            .longHelp = replaceAll(info.longHelp, "@PROGRAM@", program),
            .run =
                [shell = info.shell](const Context& ctx) {
                    bool descriptions = !ctx.command.flag("no-descriptions")->on();
                    ctx.out << completionScript(shell, ctx.command.root().name(), descriptions);
                    return 0;
                },
        });
        sub.switchFlag("no-descriptions", '\0', nullptr, "disable completion descriptions");
    }
}

namespace {

// What the words typed before the current one said, read as the parser reads them but without
// storing anything in the flags: the values go to a completer instead, and what the parser
// would refuse is passed over.
struct Replay {
    Command* command = nullptr;
    const Flag* pendingValue = nullptr;  // the last word is a flag waiting for its value
    bool afterDash = false;
    std::set<const Flag*> given;
    std::map<std::string, std::string, std::less<>> values;
    std::vector<std::string> positional;
};

Replay replay(Command& root, std::span<const std::string> typed) {
    Replay r;
    r.command = &root;
    WordReader reader(root, typed);
    for (Word w; reader.next(w);) {
        switch (w.kind) {
            case Word::Kind::Positional: {
                Command* next =
                    !w.afterDash && r.positional.empty() ? r.command->child(w.text) : nullptr;
                if (next != nullptr) {
                    r.command = next;
                    reader.setCommand(*next);
                } else {
                    r.positional.emplace_back(w.text);
                }
                break;
            }
            case Word::Kind::Flag:
                r.given.insert(w.flag);
                r.values.insert_or_assign(w.flag->name(), w.value);
                break;
            case Word::Kind::MissingValue:
                r.given.insert(w.flag);
                r.pendingValue = w.flag;
                break;
            default:
                break;
        }
    }
    r.afterDash = reader.afterDash();
    return r;
}

// Each candidate with its description (empty for none).
using Candidates = std::vector<std::pair<std::string, std::string>>;

// The completer's candidates that start with what is typed; `lead` is put back in front of
// each (the "--flag=" of a value typed in one word with its flag).
void ask(const Replay& r, const Completer& completer, std::string_view lead,
         std::string_view prefix, std::span<const std::string> skip, Candidates& candidates) {
    CompletionRequest request{prefix, r.values, r.positional};
    for (Candidate& found : completer(request)) {
        if (!startsWith(found.value, prefix) || !printable(found.value) ||
            std::find(skip.begin(), skip.end(), found.value) != skip.end()) {
            continue;
        }
        candidates.emplace_back(std::string(lead) + found.value, oneLine(found.description));
    }
}

// A word that starts with a dash: a flag's value typed in one word with it, or the flags not
// given yet. True when the shell should offer files instead.
bool completeFlag(const Replay& r, std::string_view current, Candidates& candidates) {
    const Command& c = *r.command;
    if (auto eq = current.find('='); eq != std::string_view::npos) {
        const Flag* f = nullptr;
        if (current[1] == '-') {
            f = c.flag(current.substr(2, eq - 2));
        } else if (eq == 2) {
            f = c.shorthandFlag(current[1]);
        }
        if (f == nullptr || !f->completer()) return true;
        ask(r, f->completer(), current.substr(0, eq + 1), current.substr(eq + 1), {}, candidates);
        return false;
    }
    std::vector<Flag*> flags = c.localFlags();
    auto inherited = c.inheritedFlags();
    flags.insert(flags.end(), inherited.begin(), inherited.end());
    std::sort(flags.begin(), flags.end(),
              [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
    for (const Flag* f : flags) {
        std::string longName = "--" + f->name();
        if (!r.given.contains(f) && startsWith(longName, current)) {
            candidates.emplace_back(longName, f->usage());
        }
    }
    if (candidates.empty() && current.size() == 2) {
        if (const Flag* f = c.shorthandFlag(current[1])) {
            candidates.emplace_back(std::string(current), f->usage());
        }
    }
    return false;
}

// Any other word: a subcommand (`help` completes a command path), else what the command's
// arguments completer offers. True when the shell should offer files instead.
bool completeWord(const Command& root, const Replay& r, std::string_view current,
                  Candidates& candidates) {
    const Command& c = *r.command;
    const Command* listed = r.positional.empty() ? &c : nullptr;
    if (c.isHelpCommand()) {
        listed = &root;
        for (std::string_view w : r.positional) {
            listed = listed->child(w);
            if (listed == nullptr) break;
        }
    }
    if (listed != nullptr && listed->hasAvailableSubcommands()) {
        for (const Command* sub : listed->sortedCommands()) {
            if ((sub->available() || sub->isHelpCommand()) && startsWith(sub->name(), current)) {
                candidates.emplace_back(std::string(sub->name()), firstLine(sub->info().shortHelp));
            }
        }
        return false;
    }
    if (c.argsCompleter() && !c.isHelpCommand()) {
        ask(r, c.argsCompleter(), {}, current, r.positional, candidates);
        return false;
    }
    return !c.isHelpCommand();
}

}  // namespace

void writeCompletions(Command& root, std::span<const std::string> words, std::ostream& out) {
    std::string_view current = words.empty() ? std::string_view() : words.back();
    const Replay r = replay(root, words.empty() ? words : words.first(words.size() - 1));

    Candidates candidates;
    bool files = false;
    if (r.pendingValue != nullptr) {
        if (r.pendingValue->completer()) {
            ask(r, r.pendingValue->completer(), {}, current, {}, candidates);
        } else {
            files = true;
        }
    } else if (!r.afterDash && startsWith(current, "-")) {
        files = completeFlag(r, current, candidates);
    } else {
        files = completeWord(root, r, current, candidates);
    }

    // fixed text: the scripts read this answer line by line
    for (const auto& [value, description] : candidates) {
        out << value;
        if (!description.empty()) out << '\t' << description;
        out << '\n';
    }
    out << (files ? ":files\n" : ":nofiles\n");
}

}  // namespace ew::cli
