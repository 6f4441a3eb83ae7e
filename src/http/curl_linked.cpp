// The Windows program and the static Linux ones carry libcurl inside them (EW_CURL_LINKED, set
// by CMake), so the table only points at its functions.
// (The Debian package's probe, packaging/curl_probe.cpp, links it too.)
#if defined(_WIN32) || defined(EW_CURL_LINKED)

#include "http/curl_api.hpp"

namespace ew::http {

Result<const CurlApi*> curlApi() {
    static const CurlApi api{
        .globalInit = &curl_global_init,
        .versionInfo = &curl_version_info,
        .free = &curl_free,
        .easyInit = &curl_easy_init,
        .easyCleanup = &curl_easy_cleanup,
        .easySetopt = &curl_easy_setopt,
        .easyGetinfo = &curl_easy_getinfo,
        .easyStrerror = &curl_easy_strerror,
        .multiInit = &curl_multi_init,
        .multiCleanup = &curl_multi_cleanup,
        .multiSetopt = &curl_multi_setopt,
        .multiAddHandle = &curl_multi_add_handle,
        .multiRemoveHandle = &curl_multi_remove_handle,
        .multiPerform = &curl_multi_perform,
        .multiPoll = &curl_multi_poll,
        .multiWakeup = &curl_multi_wakeup,
        .multiInfoRead = &curl_multi_info_read,
        .shareInit = &curl_share_init,
        .shareCleanup = &curl_share_cleanup,
        .shareSetopt = &curl_share_setopt,
        .slistAppend = &curl_slist_append,
        .slistFreeAll = &curl_slist_free_all,
        .url = &curl_url,
        .urlCleanup = &curl_url_cleanup,
        .urlGet = &curl_url_get,
        .urlSet = &curl_url_set,
        .urlStrerror = &curl_url_strerror,
    };
    return &api;
}

}  // namespace ew::http

#endif  // _WIN32 || EW_CURL_LINKED
