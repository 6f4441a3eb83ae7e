#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace ew::platform {

// fixed text
inline constexpr std::string_view kDesktopGuardText =
    "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";

// The executable name of this process's parent ("explorer.exe"), or nothing when it cannot be
// found. Only Windows is asked; elsewhere the answer is always nothing.
std::optional<std::string> parentProcessName();

// Whether a parent with this executable name means the program was started by a double click
// in the Windows desktop shell rather than from a console.
bool startedFromDesktop(std::optional<std::string_view> parentExe);

// When started from the desktop, tells the user to use a console, keeps the window open for
// `linger` so the text can be read, and returns true: the program should then end with
// status 1.
bool desktopGuard(std::optional<std::string_view> parentExe, std::ostream& err,
                  std::chrono::milliseconds linger = std::chrono::seconds(5));

}  // namespace ew::platform
