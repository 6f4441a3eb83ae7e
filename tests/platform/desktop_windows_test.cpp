// The parent lookup of the desktop guard on Windows: this test program starts a copy of itself
// under another name, and the copy must find this program, not itself, as its parent in the
// process snapshot.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/desktop.hpp"

namespace {

constexpr const char* kChildMode = "EW_DESKTOP_TEST_CHILD";

// Runs before gtest's main when this program was started as the child.
const int kChildStatus = [] {
    if (std::getenv(kChildMode) != nullptr) {
        std::string name = ew::platform::parentProcessName().value_or("<none>");
        DWORD n = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), name.data(), static_cast<DWORD>(name.size()), &n,
                  nullptr);
        std::exit(0);
    }
    return 0;
}();

TEST(DesktopGuard, FindsTheParentInTheProcessSnapshot) {
    wchar_t self[MAX_PATH];
    DWORD len = GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_GT(len, 0u);

    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &sa, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // The copy's own name differs from ours, so a lookup that found the child itself shows.
    const std::filesystem::path child =
        std::filesystem::temp_directory_path() /
        ("ew-guard-child-" + std::to_string(GetCurrentProcessId()) + ".exe");
    ASSERT_TRUE(CopyFileW(self, child.c_str(), FALSE));
    PROCESS_INFORMATION pi{};
    std::wstring line = L"\"" + child.native() + L"\"";
    SetEnvironmentVariableA(kChildMode, "1");
    BOOL started = CreateProcessW(child.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &si, &pi);
    SetEnvironmentVariableA(kChildMode, nullptr);
    CloseHandle(writeEnd);
    ASSERT_TRUE(started);

    std::string out;
    char buf[512];
    DWORD got = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(readEnd);
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    DeleteFileW(child.c_str());

    EXPECT_EQ(out, std::filesystem::path(std::wstring(self, len)).filename().string());
}

}  // namespace
