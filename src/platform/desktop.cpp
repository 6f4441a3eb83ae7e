#include "platform/desktop.hpp"

#include <thread>

#ifdef _WIN32
// windows.h first: tlhelp32.h relies on its definitions.
#include <windows.h>

#include "base/utf16.hpp"

#include <tlhelp32.h>
#endif

namespace ew::platform {

#ifdef _WIN32
namespace {

struct SnapshotHandle {
    HANDLE h;
    ~SnapshotHandle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

std::optional<PROCESSENTRY32W> processEntry(HANDLE snapshot, DWORD pid) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == pid) return entry;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> parentProcessName() {
    SnapshotHandle snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
    if (snapshot.h == INVALID_HANDLE_VALUE) return std::nullopt;
    auto self = processEntry(snapshot.h, GetCurrentProcessId());
    if (!self) return std::nullopt;
    auto parent = processEntry(snapshot.h, self->th32ParentProcessID);
    if (!parent) return std::nullopt;
    return utf16::toUtf8(std::wstring_view(parent->szExeFile));
}
#else
std::optional<std::string> parentProcessName() {
    return std::nullopt;
}
#endif

bool startedFromDesktop(std::optional<std::string_view> parentExe) {
    return parentExe == "explorer.exe";
}

bool desktopGuard(std::optional<std::string_view> parentExe, std::ostream& err,
                  std::chrono::milliseconds linger) {
    if (!startedFromDesktop(parentExe)) return false;
    err << kDesktopGuardText;
    err.flush();
    std::this_thread::sleep_for(linger);
    return true;
}

}  // namespace ew::platform
