#pragma once
// Every environment variable the program reads, with what it does: the ENVIRONMENT section of
// the manual pages, and for each setting (a row with a reader) how its value becomes a field of
// client::Settings, which readSettings fills once per run before any request. A new setting is
// a field there and one row here. A variable the program starts to read gets its row here; a
// test fails while a source reads a variable the table lacks.

#include <cstdint>
#include <string_view>

#include "cmd/settings.hpp"

namespace ew::cmd {

struct EnvironmentVariable {
    std::string_view name;  // several names of one meaning are listed together
    std::string_view meaning;
    SettingReader read = nullptr;  // a setting's reader; nothing for variables read elsewhere
};

inline constexpr EnvironmentVariable kEnvironment[] = {
    {"VANTOREL_API_KEY",
     "The instance's API key for list, delete, deploy, download and the secrets commands. It "
     "wins over --key and .env; set to the empty text it counts as unset."},
    {"VANTOREL_API_URL",
     "The instance's base URL, used as given (a trailing / is kept). It wins over --url and "
     ".env; set to the empty text it counts as unset."},
    {"EDGEWARDEN_ESZIP_READER",
     "How download, migrate and sync unpack function bundles: deno (always the Deno runtime; a "
     "missing deno is an error), native (always the tool's own reader) or auto, the default "
     "(the runtime when deno is on the PATH, the tool's own reader otherwise). Any other value "
     "is an error reported before any request is made.",
     setting::oneOf<&client::Settings::bundleReader, setting::kBundleReaders>},
    {"EDGEWARDEN_JOBS",
     "How many functions migrate and sync download, then deploy, at once: a whole number from 1 "
     "to 32, 4 when unset or empty; 1 sends one request at a time. Standard output is the same "
     "for any value. Any other value is an error reported before any request is made.",
     setting::whole<&client::Settings::jobs, 1, 32>},
    {"EDGEWARDEN_RETRIES",
     "How many times a request is sent again after a 429 or 503 answer (after the wait its "
     "Retry-After names, up to 60 s, else about 1, 2, 4 s), and a read, a deployment or a "
     "secrets set also after a 502 or 504 answer, a broken connection or an idle time-out: a "
     "whole number from 0 to 10, 3 when unset or empty; 0 sends each request once. Each retry "
     "is told on standard error.",
     setting::whole<&client::Settings::retries, 0, 10>},
    {"EDGEWARDEN_IDLE_TIMEOUT",
     "How many seconds a request may go without sending or receiving anything once connected "
     "before it fails as a broken connection would (and is retried as one is): a whole number "
     "from 1 to 3600, 60 when unset or empty. A transfer that keeps moving, however slowly, is "
     "never cut. Any other value is an error reported before any request is made.",
     setting::whole<&client::Settings::idleTimeout, 1, 3600, setting::kSeconds>},
    {"EDGEWARDEN_MAX_BODY_MIB",
     "The most an answer's body may hold, as it arrives and once decompressed, in MiB: a whole "
     "number from 1 to 16384, 256 when unset or empty. A larger body fails as \"response body "
     "too large\".",
     setting::whole<&client::Settings::maxBodyBytes, 1, 16384, setting::kMiB, 1 << 20>},
    {"EDGEWARDEN_MAX_UNPACKED_BYTES",
     "The most that all files of one function bundle may unpack to, in bytes: a whole number "
     "from 1 to 1099511627776, 268435456 (256 MiB) when unset or empty. A bundle that unpacks "
     "to more fails that function and writes nothing of it; any other value is an error "
     "reported before any request is made.",
     setting::whole<&client::Settings::maxUnpackedBytes, 1, std::uint64_t{1} << 40,
                    setting::kBytes>},
    {"EDGEWARDEN_MAX_UNPACKED_FILES",
     "The most files one function bundle may unpack to: a whole number from 1 to 1000000000, "
     "100000 when unset or empty. A bundle with more fails that function and writes nothing of "
     "it; any other value is an error reported before any request is made.",
     setting::whole<&client::Settings::maxUnpackedFiles, 1, 1'000'000'000, setting::kFiles>},
    {"EDGEWARDEN_OUTPUT",
     "What standard output carries: text, the default (the texts for people), or json (exactly "
     "one JSON document and a line feed, whatever the command's outcome; a failure is "
     "{\"error\": {\"message\", \"status\"}}). Standard error, help, usage errors and "
     "completion stay as they are. Any other value is an error reported before any request is "
     "made.",
     setting::oneOf<&client::Settings::output, setting::kOutputFormats>},
    {"EDGEWARDEN_DRY_RUN",
     "1 makes deploy, delete, the secrets set and unset commands, migrate and sync do all of "
     "their reading (files, secrets files, the source's list and bundles, the target's copies) "
     "and print, in place of each write, the method and URL it would send (with what a "
     "deployment holds, and secret names, never their values); migrate and sync print a plan "
     "that calls each function new, changed or unchanged. Nothing is written to any instance. "
     "The exit status is 0 when every read succeeded. 0 or unset: writes go out.",
     setting::oneOf<&client::Settings::dryRun, setting::kSwitch>},
    {"EDGEWARDEN_SYNC_UNCHANGED",
     "What migrate and sync do with a function whose copy on the target has the same files, "
     "entrypoint, display name and verify_jwt: deploy, the default (deploy it again), or skip "
     "(leave it, counted as completed; each target copy is fetched alongside the source's). A "
     "target copy that cannot be read is deployed, with a "
     "warning on standard error. Any other value is an error reported before any request is "
     "made.",
     setting::oneOf<&client::Settings::syncUnchanged, setting::kUnchangedFunctions>},
    {"HTTPS_PROXY, HTTP_PROXY, https_proxy, http_proxy",
     "The proxy for HTTPS and for HTTP requests; the lower-case names are read when these are "
     "unset or empty. Requests to localhost and loopback addresses never go through a proxy."},
    {"NO_PROXY, no_proxy",
     "Comma-separated hosts that are reached without a proxy; no_proxy is read when it is "
     "unset or empty."},
    {"SSL_CERT_FILE, SSL_CERT_DIR",
     "A file, or a directory, of trusted certificates used for HTTPS in place of the "
     "system's. When neither is set, the static Linux programs take the first readable of "
     "/etc/ssl/certs/ca-certificates.crt, /etc/pki/tls/certs/ca-bundle.crt, "
     "/etc/ssl/ca-bundle.pem, /etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem, "
     "/etc/ssl/cert.pem and /etc/pki/tls/cacert.pem, and fail every HTTPS request, naming "
     "these places, when there is none; the Debian package's program uses its libcurl's own "
     "places."},
    {"NODE_EXTRA_CA_CERTS, DENO_CERT, DENO_TLS_CA_STORE, NPM_CONFIG_REGISTRY",
     "Handed to the Deno runtime, with the proxy and certificate variables above, for fetching "
     "its parser package when its cache lacks it: behind a proxy that intercepts TLS, "
     "NODE_EXTRA_CA_CERTS names the authority the runtime must trust."},
    {"PATH", "Where the deno program is looked for."},
    {"PATHEXT, NoDefaultCurrentDirectoryInExePath",
     "On Windows, the endings a program's name may take on the PATH, and whether the current "
     "folder is searched before it, as the system's own search does."},
    {"TMPDIR",
     "Where the extraction script is written while the Deno runtime runs it, and where migrate "
     "and sync keep the downloaded functions until they are deployed (/tmp when unset)."},
    {"TMP, TEMP, USERPROFILE",
     "On Windows, where TMPDIR is not read: the temporary folder, as the system finds it."},
    {"TERM, NO_COLOR",
     "When standard error is a terminal, a progress line shows a transfer that runs longer "
     "than half a second; TERM=dumb, or NO_COLOR set to anything, leaves it out."},
    {"HOME, DENO_DIR, XDG_CACHE_HOME, LOCALAPPDATA, APPDATA, HOMEDRIVE, HOMEPATH, ProgramData, "
     "SystemRoot, SystemDrive, windir",
     "Handed to the Deno runtime, and nothing else of the environment besides the variables "
     "above: where it keeps its cache and finds the user's npm settings, and on Windows what a "
     "program needs to start."},
};

}  // namespace ew::cmd
