#pragma once
// Shared helpers of the application's test programs: local servers, captured Io, temporary
// directories.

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

}  // namespace ew::test
