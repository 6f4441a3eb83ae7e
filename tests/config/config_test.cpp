#include "config/config.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/test_support.hpp"

namespace {

using ew::config::FileValues;
using ew::config::load;
using ew::config::loadEnvFile;
using ew::test::CapturedIo;
using ew::test::TempDir;

const std::string kKeyError =
    "必须设置 API Key\n"
    "可以通过以下方式设置:\n"
    "1. 环境变量: export VANTOREL_API_KEY=xxx\n"
    "2. .env 文件: VANTOREL_API_KEY=xxx\n"
    "3. 命令行参数: -key xxx";
const std::string kUrlError =
    "必须设置 API URL\n"
    "可以通过以下方式设置:\n"
    "1. 环境变量: export VANTOREL_API_URL=xxx\n"
    "2. .env 文件: VANTOREL_API_URL=xxx\n"
    "3. 命令行参数: -u xxx";

TEST(EnvFile, LinesKeysAndValues) {
    TempDir dir;
    dir.write(".env",
              "\xEF\xBB\xBF"
              "FIRST=bom stays on the key\n"
              "# COMMENT=skipped\n"
              "   # INDENTED=skipped too\n"
              "NO_EQUALS_SIGN\n"
              "\n"
              "   \t  \n"
              "export EXPORTED=kept in the key\n"
              "QUOTED=\"double\"\n"
              "SINGLE='single'\n"
              "CRLF=value\r\n"
              "  SPACED  =  inner  blanks  \n"
              "UNICODE=\xC2\xA0wide\xE3\x80\x80\n"
              "QUERY=https://h/p?a=b&c=d\n"
              "TRAILING=value # not a comment\n"
              "ESCAPES=a\\nb $HOME\n"
              "EMPTY=\n"
              "=no key\n"
              "DUP=first\n"
              "DUP=second\n"
              "LAST=no line feed");
    FileValues want = {
        {"\xEF\xBB\xBF"
         "FIRST",
         "bom stays on the key"},
        {"export EXPORTED", "kept in the key"},
        {"QUOTED", "\"double\""},
        {"SINGLE", "'single'"},
        {"CRLF", "value"},
        {"SPACED", "inner  blanks"},
        {"UNICODE", "wide"},
        {"QUERY", "https://h/p?a=b&c=d"},
        {"TRAILING", "value # not a comment"},
        {"ESCAPES", "a\\nb $HOME"},
        {"EMPTY", ""},
        {"", "no key"},
        {"DUP", "second"},
        {"LAST", "no line feed"},
    };
    EXPECT_EQ(loadEnvFile(dir / ".env"), want);
}

TEST(EnvFile, UnreadableGivesNothing) {
    TempDir dir;
    std::filesystem::create_directory(dir / "dir.env");
    EXPECT_TRUE(loadEnvFile(dir / "missing.env").empty());
    EXPECT_TRUE(loadEnvFile(dir / "dir.env").empty());
}

// Environment over flags over `.env`; an empty environment variable counts as unset.
TEST(Load, Precedence) {
    struct Case {
        std::string name;
        ew::Env::Map env;
        std::string keyFlag, urlFlag;
        std::optional<std::string> dotenv;
        std::string wantKey, wantUrl, wantError;
    };
    const Case cases[] = {
        {"nothing anywhere: the key is reported first",
         {},
         "",
         "",
         std::nullopt,
         "",
         "",
         kKeyError},
        {"only the URL missing", {}, "K", "", std::nullopt, "", "", kUrlError},
        {"flags", {}, "K", "U", std::nullopt, "K", "U", ""},
        {"environment beats flags",
         {{"VANTOREL_API_KEY", "envK"}, {"VANTOREL_API_URL", "envU"}},
         "K",
         "U",
         std::nullopt,
         "envK",
         "envU",
         ""},
        {"empty environment variable counts as unset",
         {{"VANTOREL_API_KEY", ""}, {"VANTOREL_API_URL", ""}},
         "K",
         "U",
         std::nullopt,
         "K",
         "U",
         ""},
        {"environment beats .env",
         {{"VANTOREL_API_KEY", "envK"}},
         "",
         "",
         "VANTOREL_API_KEY=fileK\nVANTOREL_API_URL=fileU\n",
         "envK",
         "fileU",
         ""},
        {".env alone",
         {},
         "",
         "",
         "VANTOREL_API_KEY=fileK\nVANTOREL_API_URL=fileU\n",
         "fileK",
         "fileU",
         ""},
        {"a flag beats .env",
         {},
         "",
         "U",
         "VANTOREL_API_KEY=fileK\nVANTOREL_API_URL=fileU\n",
         "fileK",
         "U",
         ""},
        {"quotes stay",
         {},
         "",
         "",
         "VANTOREL_API_KEY=\"k\"\nVANTOREL_API_URL='u'\n",
         "\"k\"",
         "'u'",
         ""},
        {"CR LF line ends",
         {},
         "",
         "",
         "VANTOREL_API_KEY=k\r\nVANTOREL_API_URL=u\r\n",
         "k",
         "u",
         ""},
        {"an export line names another key",
         {},
         "",
         "U",
         "export VANTOREL_API_KEY=k\n",
         "",
         "",
         kKeyError},
        {"comments, blank lines and lines without = give nothing",
         {},
         "",
         "U",
         "# VANTOREL_API_KEY=k\n\n   \nVANTOREL_API_KEY\n",
         "",
         "",
         kKeyError},
        {"the last of two lines wins",
         {},
         "",
         "",
         "VANTOREL_API_KEY=first\nVANTOREL_API_URL=u\nVANTOREL_API_KEY=second\n",
         "second",
         "u",
         ""},
        {"= inside the value",
         {},
         "K",
         "",
         "VANTOREL_API_URL=https://h/?a=b&c=d\n",
         "K",
         "https://h/?a=b&c=d",
         ""},
        {"an empty value in .env is no value",
         {},
         "",
         "U",
         "VANTOREL_API_KEY=\n",
         "",
         "",
         kKeyError},
        {"a byte-order mark hides the first line's key",
         {},
         "",
         "",
         "\xEF\xBB\xBFVANTOREL_API_KEY=k\nVANTOREL_API_URL=u\n",
         "",
         "",
         kKeyError},
        {"names match case-sensitively", {}, "", "U", "vantorel_api_key=k\n", "", "", kKeyError},
        {"a trailing slash stays",
         {},
         "K",
         "https://h.example/",
         std::nullopt,
         "K",
         "https://h.example/",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedIo io{ew::Env(c.env)};
        if (c.dotenv) io.cwd.write(".env", *c.dotenv);
        auto cfg = load(c.keyFlag, c.urlFlag, io.io);
        if (!c.wantError.empty()) {
            ASSERT_FALSE(cfg.ok());
            EXPECT_EQ(cfg.error().text(), c.wantError);
            continue;
        }
        ASSERT_TRUE(cfg.ok()) << cfg.error().text();
        EXPECT_EQ(cfg->apiKey, c.wantKey);
        EXPECT_EQ(cfg->apiUrl, c.wantUrl);
        EXPECT_EQ(io.outText() + io.errText(), "");
    }
}

// `.env` is the one in the working directory the command is given, not the process's.
TEST(Load, ReadsDotEnvFromTheGivenWorkingDirectory) {
    CapturedIo io;
    io.cwd.write(".env", "VANTOREL_API_KEY=here\nVANTOREL_API_URL=u\n");
    TempDir other;
    other.write(".env", "VANTOREL_API_KEY=elsewhere\n");
    auto cfg = load("", "", io.io);
    ASSERT_TRUE(cfg.ok());
    EXPECT_EQ(cfg->apiKey, "here");

    io.io.cwd = other.path();
    cfg = load("", "", io.io);
    ASSERT_FALSE(cfg.ok());
    EXPECT_EQ(cfg.error().text(), kUrlError);
}

}  // namespace
