#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/secrets_set.hpp"
#include "support/test_support.hpp"

namespace {

using ew::cmd::loadSecretsFromFile;
using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs(const std::vector<ew::model::SecretRequest>& secrets) {
    Pairs out;
    for (const auto& s : secrets) out.emplace_back(s.name, s.value);
    return out;
}

TEST(SecretsFile, ValuesAfterTheEqualsSign) {
    struct Case {
        std::string_view name, line, want;
    };
    const Case cases[] = {
        {"double quotes removed, blanks around the = trimmed", "A = \"x y\"", "x y"},
        {"single quotes removed", "A='x'", "x"},
        {"quotes that differ stay", "A=\"x'", "\"x'"},
        {"two double quotes give the empty value", "A=\"\"", ""},
        {"one double quote stays", "A=\"", "\""},
        {"only the outer pair goes", "A=\"a\"b\"", "a\"b"},
        {"blanks inside the quotes remain", "A=\" x \"", " x "},
        {"no inline comments", "A=b # note", "b # note"},
        {"later = belong to the value", "A=b=c", "b=c"},
        {"trimmed before the quotes are looked at", "A=\t 'x'  ", "x"},
        {"Unicode blanks trimmed", "A=\u00a0v\u3000", "v"},
        {"no escapes", "A=\"a\\nb\"", "a\\nb"},
        {"empty value", "A=", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ew::test::CapturedIo cap;
        cap.cwd.write("secrets.env", std::string(c.line) + "\n");
        auto got = loadSecretsFromFile("secrets.env", cap.io);
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(pairs(*got), (Pairs{{"A", std::string(c.want)}}));
    }
}

TEST(SecretsFile, LinesAndErrors) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string name, content;
        Pairs want;
        std::string error = {};
    };
    const Case cases[] = {
        {"comments and empty lines count for the line number",
         "# c\n\nA=1\nB\n",
         {},
         "invalid format on line 4: B (expected NAME=VALUE)"},
        {"blank lines and an indented comment are skipped",
         "   \n   # c\nA=1\n   C  \n",
         {},
         "invalid format on line 4: C (expected NAME=VALUE)"},
        {"a # after the start is text",
         "B # c=d\nE #F\n",
         {},
         "invalid format on line 2: E #F (expected NAME=VALUE)"},
        {"CRLF line ends", "A=1\r\nB=\"2\"\r\n", {{"A", "1"}, {"B", "2"}}},
        {"no de-duplication, file order kept",
         "B=1\nA=2\nB=3",
         {{"B", "1"}, {"A", "2"}, {"B", "3"}}},
        {"empty name", "=x\n", {{"", "x"}}},
        {"no export keyword", "export A=b\n", {{"export A", "b"}}},
        {"reserved name ends the reading",
         "A=1\nVANTOREL_API_KEY=x\nB\n",
         {},
         "cannot set secret 'VANTOREL_API_KEY': secrets starting with 'VANTOREL_' are reserved"},
        {"reserved after trimming",
         "  VANTOREL_X = 1\n",
         {},
         "cannot set secret 'VANTOREL_X': secrets starting with 'VANTOREL_' are reserved"},
        {"the prefix is case-sensitive", "vantorel_x=1\n", {{"vantorel_x", "1"}}},
        {"a value that is not UTF-8 ends the reading, the value unshown",
         "A=1\nPW = 'x\xc0\xafy'\nB\n",
         {},
         "cannot set secret 'PW': its value is not valid UTF-8"},
        {"a name that is not UTF-8, shown escaped",
         "\xffN=1\n",
         {},
         "cannot set secret \"\\xffN\": its name is not valid UTF-8"},
        {"UTF-8 beyond ASCII passes", "Ä=€ 👋\n", {{"Ä", "€ 👋"}}},
        {"a byte-order mark belongs to the first name", bom + "A=1\n", {{bom + "A", "1"}}},
        {"a byte-order mark hides a comment",
         bom + "# note\nA=1\n",
         {},
         "invalid format on line 1: " + bom + "# note (expected NAME=VALUE)"},
        {"no final line feed", "A=1\nB=2", {{"A", "1"}, {"B", "2"}}},
        {"a final line feed adds nothing", "A=1\n", {{"A", "1"}}},
        {"an empty file is no error", "", {}},
        {"only comments", "# a\n#b=c\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ew::test::CapturedIo cap;
        cap.cwd.write("dir/s.env", c.content);
        auto got = loadSecretsFromFile("dir/s.env", cap.io);
        if (c.error.empty()) {
            ASSERT_TRUE(got.ok()) << got.error().text();
            EXPECT_EQ(pairs(*got), c.want);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().text(), c.error);
        }
        EXPECT_EQ(cap.outText() + cap.errText(), "");
    }
}

TEST(SecretsFile, UnreadableFileKeepsTheSystemError) {
    ew::test::CapturedIo cap;
    auto got = loadSecretsFromFile("missing.env", cap.io);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(),
              "failed to read file: open missing.env: no such file or directory");
    ASSERT_NE(got.error().cause(), nullptr);

    std::filesystem::create_directory(cap.cwd / "adir");
    got = loadSecretsFromFile("adir", cap.io);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), "failed to read file: read adir: is a directory");
}

}  // namespace
