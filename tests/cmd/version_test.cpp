#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/command_test.hpp"
#include "cmd/version.hpp"

namespace {

using namespace ew::test;

const HelpPage kPage{"Display the current version of edgewarden.",
                     "Usage:\n"
                     "  edgewarden version [flags]\n"
                     "\n"
                     "Flags:\n"
                     "  -h, --help   help for version" +
                         kGlobalFlags};

void addVersion(ew::cli::Command& root, const ew::cmd::GlobalOptions& global, ew::Io& io,
                const Record& record) {
    ew::cmd::addVersionCommand(
        root, global, io,
        [record](const ew::cmd::VersionOptions&, const ew::cmd::GlobalOptions&, ew::Io&) {
            record({});
            return 0;
        });
}

TEST(VersionCommandLine, Help) {
    expectHelp(addVersion, "version", kPage);
}

// Run by the program itself; arguments are ignored.
TEST(VersionCommand, TwoLinesOnStandardOutput) {
    for (const char* extra : {"", "ignored"}) {
        CapturedIo c;
        std::vector<std::string> args = {"version"};
        if (*extra) args.push_back(extra);
        EXPECT_EQ(ew::cmd::execute(args, c.io), 0);
        EXPECT_EQ(c.outText(),
                  "edgewarden version 0.0.2\nKVT Vantorel Edge Functions Management Tool\n");
        EXPECT_EQ(c.errText(), "");
    }
}

}  // namespace
