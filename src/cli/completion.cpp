#include "cli/completion.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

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

void writeCompletions(Command& root, std::span<const std::string> words, std::ostream& out) {
    std::string_view current = words.empty() ? std::string_view() : words.back();
    auto typed = words.empty() ? words : words.first(words.size() - 1);

    // Replay the typed words the way the parser reads them, without storing anything in the
    // flags; the values go to a completer instead.
    Command* c = &root;
    const Flag* pendingValue = nullptr;
    bool afterDash = false;
    std::set<const Flag*> given;
    std::map<std::string, std::string, std::less<>> values;
    std::vector<std::string> positional;
    for (std::string_view w : typed) {
        if (pendingValue != nullptr) {
            values.insert_or_assign(pendingValue->name(), std::string(w));
            pendingValue = nullptr;
        } else if (afterDash || w.size() < 2 || w[0] != '-') {
            Command* next = !afterDash && positional.empty() ? c->child(w) : nullptr;
            if (next != nullptr) {
                c = next;
            } else {
                positional.emplace_back(w);
            }
        } else if (w == "--") {
            afterDash = true;
        } else if (w[1] == '-') {
            auto eq = w.find('=');
            const Flag* f = c->flag(w.substr(2, eq == std::string_view::npos ? w.npos : eq - 2));
            if (f == nullptr) continue;
            given.insert(f);
            if (eq != std::string_view::npos) {
                values.insert_or_assign(f->name(), std::string(w.substr(eq + 1)));
            } else if (f->isSwitch()) {
                values.insert_or_assign(f->name(), "true");
            } else {
                pendingValue = f;
            }
        } else {
            for (std::size_t i = 1; i < w.size(); ++i) {
                const Flag* f = c->shorthandFlag(w[i]);
                if (f == nullptr) break;
                given.insert(f);
                if (f->isSwitch()) {
                    values.insert_or_assign(f->name(), "true");
                    continue;
                }
                std::string_view rest = w.substr(i + 1);
                if (rest.empty()) {
                    pendingValue = f;
                } else {
                    if (rest.size() > 1 && rest[0] == '=') rest.remove_prefix(1);
                    values.insert_or_assign(f->name(), std::string(rest));
                }
                break;
            }
        }
    }

    // The completer's candidates that start with what is typed; `lead` is put back in front of
    // each (the "--flag=" of a value typed in one word with its flag).
    std::vector<std::pair<std::string, std::string>> candidates;
    auto ask = [&](const Completer& completer, std::string_view lead, std::string_view prefix,
                   std::span<const std::string> skip) {
        CompletionRequest request{prefix, values, positional};
        for (Candidate& found : completer(request)) {
            if (!startsWith(found.value, prefix) || !printable(found.value) ||
                std::find(skip.begin(), skip.end(), found.value) != skip.end()) {
                continue;
            }
            candidates.emplace_back(std::string(lead) + found.value, oneLine(found.description));
        }
    };

    bool files = false;
    if (pendingValue != nullptr) {
        if (pendingValue->completer()) {
            ask(pendingValue->completer(), {}, current, {});
        } else {
            files = true;
        }
    } else if (!afterDash && startsWith(current, "-")) {
        if (auto eq = current.find('='); eq != std::string_view::npos) {
            const Flag* f = nullptr;
            if (current[1] == '-') {
                f = c->flag(current.substr(2, eq - 2));
            } else if (eq == 2) {
                f = c->shorthandFlag(current[1]);
            }
            if (f != nullptr && f->completer()) {
                ask(f->completer(), current.substr(0, eq + 1), current.substr(eq + 1), {});
            } else {
                files = true;
            }
        } else {
            std::vector<Flag*> flags = c->localFlags();
            auto inherited = c->inheritedFlags();
            flags.insert(flags.end(), inherited.begin(), inherited.end());
            std::sort(flags.begin(), flags.end(),
                      [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
            for (const Flag* f : flags) {
                std::string longName = "--" + f->name();
                if (!given.contains(f) && startsWith(longName, current)) {
                    candidates.emplace_back(longName, f->usage());
                }
            }
            if (candidates.empty() && current.size() == 2) {
                if (const Flag* f = c->shorthandFlag(current[1])) {
                    candidates.emplace_back(std::string(current), f->usage());
                }
            }
        }
    } else {
        // `help` completes a command path; any other command its own subcommands.
        const Command* listed = positional.empty() ? c : nullptr;
        if (c->isHelpCommand()) {
            listed = &root;
            for (std::string_view w : positional) {
                listed = listed->child(w);
                if (listed == nullptr) break;
            }
        }
        if (listed != nullptr && listed->hasAvailableSubcommands()) {
            for (const Command* sub : listed->sortedCommands()) {
                if ((sub->available() || sub->isHelpCommand()) &&
                    startsWith(sub->name(), current)) {
                    candidates.emplace_back(std::string(sub->name()),
                                            firstLine(sub->info().shortHelp));
                }
            }
        } else if (c->argsCompleter() && !c->isHelpCommand()) {
            ask(c->argsCompleter(), {}, current, positional);
        } else {
            files = !c->isHelpCommand();
        }
    }

    for (const auto& [value, description] : candidates) {
        out << value;
        if (!description.empty()) out << '\t' << description;
        out << '\n';
    }
    out << (files ? ":files\n" : ":nofiles\n");
}

}  // namespace ew::cli
