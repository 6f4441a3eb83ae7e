#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/io.hpp"
#include "client/feedback.hpp"
#include "client/limits.hpp"
#include "client/reply.hpp"
#include "client/settings.hpp"

namespace ew::client {

class Caller;

// The hosted cloud's management API, without trailing slash.
inline constexpr std::string_view kManagementApiBase = "https://api.vantorel.com";  // fixed text

// The functions of one project of the hosted cloud, through its management API, authenticated
// by a personal access token. Replies are passed on unjudged; requests are tried again as
// EdgeApi's are. The methods may be called from several threads at once.
class ManagementApi {
  public:
    // `baseUrl` is where the management API answers (tests give a local server); `feedback`
    // as for EdgeApi.
    ManagementApi(std::string token, std::string_view projectRef, const Env& env,
                  std::string_view baseUrl = kManagementApiBase, const Settings& settings = {},
                  std::shared_ptr<Feedback> feedback = nullptr, ClientLimits limits = {});
    ManagementApi(ManagementApi&&) noexcept;
    ManagementApi& operator=(ManagementApi&&) noexcept;
    ~ManagementApi();

    Reply listFunctions() const;
    // The function's bundle as stored; a gzip-encoded body arrives decoded.
    Reply functionBody(std::string_view slug) const;

  private:
    std::string functionsUrl_;
    std::unique_ptr<const Caller> caller_;
};

}  // namespace ew::client
