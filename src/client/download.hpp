#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "client/client.hpp"

namespace ew::client {

// One file unpacked from a bundle: its path as derived from the module's specifier, and its
// source text.
struct DownloadedFile {
    std::string name;
    std::string content;
};

struct DownloadClient : ClientRecord {
    // Fetches the body, undoes its content encoding and unpacks the bundle. Every answer but
    // 200 is an error carrying the status and the body.
    Result<std::vector<DownloadedFile>> Download() const;
    // Unpacks a bundle, in the order its modules are listed.
    Result<std::vector<DownloadedFile>> parseEszip(std::string_view bundle) const;

    // The unpacking needs the environment (PATH, the temporary directory) and the working
    // directory the runtime inherits; empty: the process's own.
    Env env;
    std::filesystem::path cwd;
};
DownloadClient NewDownloadClient(std::string apiKey, std::string url, const Env& env,
                                 std::filesystem::path cwd = {});

// Whether the bundle reader that EDGEWARDEN_ESZIP_READER names can be used, so a command can
// refuse a bad choice before it sends anything.
Status checkReaderChoice(const Env& env, const std::filesystem::path& cwd = {});

// Unpacks a bundle without a client record; the same as parseEszip.
Result<std::vector<DownloadedFile>> ParseESZIP(std::string_view bundle, const Env& env,
                                               const std::filesystem::path& cwd = {});

// Undoes a body's content encoding: "br" and "gzip" exactly (case matters) are decoded, any
// other value is passed through. `readError` is the failure that cut the body short, if any.
// Exposed for the tests; the error texts are those of Download.
Result<std::string> decodeBody(std::string_view contentEncoding, std::string_view body,
                               const std::optional<Error>& readError);

}  // namespace ew::client
