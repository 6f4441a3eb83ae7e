#pragma once

#include <string_view>
#include <vector>

#include "client/client.hpp"

namespace ew::client {

struct DownloadedFile {
    std::string Name;
    std::string Content;
};

struct DownloadClient : ClientRecord {
    // Fetches the body, undoes its content encoding and unpacks the bundle.
    Result<std::vector<DownloadedFile>> Download() const;
    Result<std::vector<DownloadedFile>> parseEszip(std::string_view bundle) const;
    // parseEszip needs the environment (PATH, the temporary directory, the reader choice) and
    // the working directory the runtime inherits.
    const Env* env = nullptr;
    std::filesystem::path cwd;
};
DownloadClient NewDownloadClient(std::string apiKey, std::string url, const Env& env,
                                 std::filesystem::path cwd = {});

// Unpacks a bundle without a client record.
Result<std::vector<DownloadedFile>> ParseESZIP(std::string_view bundle, const Env& env,
                                               const std::filesystem::path& cwd = {});

}  // namespace ew::client
