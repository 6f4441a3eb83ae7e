#pragma once
// Shared helpers of the application's test programs: local servers, captured Io, temporary
// directories.

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "base/io.hpp"
#include "support/server.hpp"
#include "support/temp_dir.hpp"
#include "support/tls.hpp"

namespace ew::test {

// An Io whose streams are captured, with the given environment and a fresh temporary directory
// as the working directory.
struct CapturedIo {
    explicit CapturedIo(Env env = {}) : io{out, err, std::move(env), cwd.path()} {}
    CapturedIo(const CapturedIo&) = delete;
    CapturedIo& operator=(const CapturedIo&) = delete;

    std::string outText() const { return out.str(); }
    std::string errText() const { return err.str(); }

    std::ostringstream out;
    std::ostringstream err;
    TempDir cwd;
    Io io;
};

// A path below the source tree (fixtures and the like).
inline std::string sourcePath(const std::string& rel) {
    return std::string(EW_SOURCE_DIR) + "/" + rel;
}

// The program the end-to-end tests run: the one this build made, or EW_TEST_BINARY when that is
// set, so the same tests judge another build of it (the static Linux programs).
inline std::string programPath() {
    const char* other = std::getenv("EW_TEST_BINARY");
    return other != nullptr && *other != '\0' ? std::string(other) : std::string(EW_BINARY);
}

// A text as one word of a POSIX shell's command line.
inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Runs a command line through /bin/sh; what it printed on standard output.
inline std::string runShell(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
}

}  // namespace ew::test
