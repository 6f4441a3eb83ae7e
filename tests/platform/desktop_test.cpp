#include "platform/desktop.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

namespace {

using ew::platform::desktopGuard;

TEST(DesktopGuard, OnlyTheDesktopShellAsParentTriggersIt) {
    struct Case {
        std::optional<std::string> parent;
        bool triggers;
    };
    const Case cases[] = {
        {"explorer.exe", true},
        {std::nullopt, false},
        {"cmd.exe", false},
        {"powershell.exe", false},
        {"Explorer.EXE", false},
        {"explorer.exe ", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parent.value_or("<no parent found>"));
        std::ostringstream err;
        std::optional<std::string_view> parent;
        if (c.parent) parent = *c.parent;
        EXPECT_EQ(desktopGuard(parent, err, std::chrono::milliseconds(0)), c.triggers);
        EXPECT_EQ(err.str(), c.triggers ? "This is a command line tool.\n\nYou need to open "
                                          "cmd.exe and run it from there.\n"
                                        : "");
    }
}

TEST(DesktopGuard, KeepsTheWindowOpenForTheGivenTime) {
    std::ostringstream err;
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(desktopGuard("explorer.exe", err, std::chrono::milliseconds(50)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

#ifndef _WIN32
TEST(DesktopGuard, NoParentLookupOutsideWindows) {
    EXPECT_EQ(ew::platform::parentProcessName(), std::nullopt);
}
#endif

}  // namespace
