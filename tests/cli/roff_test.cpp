#include "cli/roff.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_tree.hpp"

namespace {

using ew::cli::Command;

TEST(Manual, RoffTextEscapesWhatRoffWouldRead) {
    struct Case {
        std::string_view name, in, want;
    };
    const Case cases[] = {
        {"plain", "plain words", "plain words"},
        {"minus signs stay typeable", "--key -k", "\\-\\-key \\-k"},
        {"backslash", "C:\\dir", "C:\\edir"},
        {"quotes", "it's `x`", "it\\(aqs \\(gax\\(ga"},
        {"a control line", ".env is read", "\\&.env is read"},
        {"a control line after a break", "a\n.b", "a\n\\&.b"},
        {"a dot inside a line", "a.b", "a.b"},
        {"outside ASCII", "caf\xc3\xa9 \xe2\x86\x92", "caf\\[u00E9] \\[u2192]"},
        {"invalid UTF-8",
         "a\xff"
         "b",
         "a\\[uFFFD]b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ew::cli::roffText(c.in), c.want);
    }
}

struct Tree {
    std::string key, slug;
    bool all = false;
    Command root{{.use = "app", .shortHelp = "An app", .longHelp = "The app.\n\nIt does it."}};

    Tree() {
        auto ok = [](const ew::cli::Context&) { return 0; };
        root.persistentTextFlag("key", 'k', &key, "The key");
        auto& alpha = root.add({
            .use = "alpha NAME",
            .shortHelp = "First thing\nmore",
            .longHelp = "Does the first thing\nover two lines.\n\nRun it as:\n  app alpha x\n",
            .example = "  # one\n  app alpha x\n\n  # two\n  app alpha -s y\n",
            .run = ok,
        });
        alpha.textFlag("slug", 's', &slug, "The slug", "main");
        alpha.switchFlag("all", '\0', &all, "Everything");
        auto& beta = root.add({.use = "beta", .shortHelp = "A group"});
        beta.add({.use = "one", .shortHelp = "One", .run = ok});
        root.add({.use = "secret", .shortHelp = "Hidden", .run = ok, .hidden = true});
        ew::cli::addDefaultCommands(root);
    }
};

const ew::cli::ManualInfo kInfo{
    .source = "app 1.2.3",
    .date = "2026-01-31",
    .environment = {{"APP_KEY", "The key.\nWins over --key."}},
    .files = {{".env", "Read from the working directory."}},
    .exitStatus = {{"0", "Success."}},
};

TEST(Manual, OnePagePerAvailableCommand) {
    Tree t;
    std::vector<std::string> names;
    for (const auto& page : ew::cli::manualPages(t.root, kInfo)) names.push_back(page.fileName);
    // Hidden commands have none, and help's page is man itself.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "app.1", "app-alpha.1", "app-beta.1", "app-completion.1", "app-beta-one.1",
                         "app-completion-bash.1", "app-completion-fish.1",
                         "app-completion-powershell.1", "app-completion-zsh.1"}));
}

// The whole page of a command: its help texts and flags in the man macros, a block of
// indented lines kept as typed, a line starting with a dot guarded, minus signs typeable.
TEST(Manual, PageOfACommand) {
    Tree t;
    auto pages = ew::cli::manualPages(t.root, kInfo);
    ASSERT_GE(pages.size(), 2u);
    EXPECT_EQ(pages[1].text,
              R"(.\" Made from the command tree of app; change the help texts instead.
.TH "APP\-ALPHA" 1 "2026\-01\-31" "app 1.2.3" "User Commands"
.SH NAME
app\-alpha \- First thing
.SH SYNOPSIS
\fBapp alpha\fR NAME [flags]
.SH DESCRIPTION
.PP
Does the first thing
.br
over two lines.
.PP
Run it as:
.br
  app alpha x
.SH OPTIONS
.TP
\fB\-\-all\fR
Everything
.TP
\fB\-h\fR, \fB\-\-help\fR
help for alpha
.TP
\fB\-s\fR, \fB\-\-slug\fR \fIstring\fR
The slug (default "main")
.SH OPTIONS INHERITED FROM PARENT COMMANDS
.TP
\fB\-k\fR, \fB\-\-key\fR \fIstring\fR
The key
.SH EXAMPLES
.PP
.RS 4
.nf
# one
app alpha x
.sp
# two
app alpha \-s y
.fi
.RE
.SH ENVIRONMENT
.TP
\fBAPP_KEY\fR
The key.
.br
Wins over \-\-key.
.SH FILES
.TP
\fI\&.env\fR
Read from the working directory.
.SH EXIT STATUS
.TP
\fB0\fR
Success.
.SH SEE ALSO
\fBapp\fR(1)
)");
}

// A group lists its commands and points at their pages; a root without a run function has no
// synopsis of its own besides its commands.
TEST(Manual, PageOfAGroup) {
    Tree t;
    auto pages = ew::cli::manualPages(t.root, kInfo);
    ASSERT_GE(pages.size(), 3u);
    const std::string& beta = pages[2].text;
    for (std::string_view part :
         {".SH SYNOPSIS\n\\fBapp beta\\fR [command]\n", ".SH COMMANDS\n.TP\n\\fBone\\fR\nOne\n",
          ".SH SEE ALSO\n\\fBapp\\fR(1), \\fBapp\\-beta\\-one\\fR(1)\n"}) {
        EXPECT_NE(beta.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(beta.find(".SH EXAMPLES"), std::string::npos);
}

}  // namespace
