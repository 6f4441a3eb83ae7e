#pragma once
// What the environment may change about the clients: how often a request is tried, how long a
// transfer may stand still, how large an answer may be, how many functions a copy moves at
// once, and how bundles are read. The program reads them once per run (cmd/environment.hpp
// holds each one's row) and hands the value down; nothing below reads the variables itself.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace ew::client {

// The platform's functions come to a few MB: answers and unpacked bundles alike may come to
// 256 MiB unless the environment says otherwise, which keeps a source we do not control from
// filling memory or disk.
inline constexpr std::size_t kDefaultSizeLimit = std::size_t{256} << 20;

// How bundles are unpacked: the Deno runtime running our extraction script, the native
// reader, or (Auto) the runtime when a deno is found on PATH and the native reader otherwise.
enum class BundleReaderChoice { Auto, Deno, Native };

// What standard output carries: the texts for people, or one JSON document for a script.
enum class OutputFormat { Text, Json };

// What migrate and sync do with a function whose target copy already has the same files and
// metadata: deploy it again (which bumps its version and restarts it), or leave it as it is.
enum class UnchangedFunctions { Deploy, Skip };

struct Settings {
    int retries = 3;                                                // EDGEWARDEN_RETRIES
    std::chrono::seconds idleTimeout{60};                           // EDGEWARDEN_IDLE_TIMEOUT
    std::size_t maxBodyBytes = kDefaultSizeLimit;                   // EDGEWARDEN_MAX_BODY_MIB
    int jobs = 4;                                                   // EDGEWARDEN_JOBS
    BundleReaderChoice bundleReader = BundleReaderChoice::Auto;     // EDGEWARDEN_ESZIP_READER
    std::uint64_t maxUnpackedBytes = kDefaultSizeLimit;             // EDGEWARDEN_MAX_UNPACKED_BYTES
    std::uint64_t maxUnpackedFiles = 100'000;                       // EDGEWARDEN_MAX_UNPACKED_FILES
    OutputFormat output = OutputFormat::Text;                       // EDGEWARDEN_OUTPUT
    bool dryRun = false;                                            // EDGEWARDEN_DRY_RUN
    UnchangedFunctions syncUnchanged = UnchangedFunctions::Deploy;  // EDGEWARDEN_SYNC_UNCHANGED
};

// Multiplies every wait between attempts made from now on in this process. The program never
// calls it; tests shrink the waits so a retry costs milliseconds while its rules stay the same.
void scaleRetryWaits(double factor);
double retryWaitScale();

}  // namespace ew::client
