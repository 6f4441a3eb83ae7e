// The Windows program and the static Linux ones carry libcurl inside them (EW_CURL_LINKED, set
// by CMake), so the table only points at its functions.
// (The Debian package's probe, packaging/curl_probe.cpp, links it too.)
#if defined(_WIN32) || defined(EW_CURL_LINKED)

#include "http/curl_api.hpp"

namespace ew::http {

Result<const CurlApi*> curlApi() {
    static const CurlApi api{
#define EW_CURL_POINT(member, function) .member = &function,
        EW_CURL_FUNCTIONS(EW_CURL_POINT)
#undef EW_CURL_POINT
    };
    return &api;
}

}  // namespace ew::http

#endif  // _WIN32 || EW_CURL_LINKED
