#pragma once
// Internal to the HTTP client: the libcurl functions it calls, reached through one table so
// that the library can be loaded on the first request and a library that cannot be loaded is
// an error of that request, not the end of the process.

#include <curl/curl.h>

#include "base/error.hpp"

namespace ew::http {

struct CurlApi {
    decltype(&curl_global_init) globalInit;
    decltype(&curl_version_info) versionInfo;
    decltype(&curl_free) free;

    decltype(&curl_easy_init) easyInit;
    decltype(&curl_easy_cleanup) easyCleanup;
    decltype(&curl_easy_setopt) easySetopt;
    decltype(&curl_easy_getinfo) easyGetinfo;
    decltype(&curl_easy_strerror) easyStrerror;

    decltype(&curl_multi_init) multiInit;
    decltype(&curl_multi_cleanup) multiCleanup;
    decltype(&curl_multi_setopt) multiSetopt;
    decltype(&curl_multi_add_handle) multiAddHandle;
    decltype(&curl_multi_remove_handle) multiRemoveHandle;
    decltype(&curl_multi_perform) multiPerform;
    decltype(&curl_multi_poll) multiPoll;
    decltype(&curl_multi_wakeup) multiWakeup;
    decltype(&curl_multi_info_read) multiInfoRead;

    decltype(&curl_share_init) shareInit;
    decltype(&curl_share_cleanup) shareCleanup;
    decltype(&curl_share_setopt) shareSetopt;

    decltype(&curl_slist_append) slistAppend;
    decltype(&curl_slist_free_all) slistFreeAll;

    decltype(&curl_url) url;
    decltype(&curl_url_cleanup) urlCleanup;
    decltype(&curl_url_get) urlGet;
    decltype(&curl_url_set) urlSet;
    decltype(&curl_url_strerror) urlStrerror;
};

// The table, filled on the first call and the same for the rest of the process; when libcurl
// cannot be used, every call gives the reason ("cannot load libcurl: <why>").
Result<const CurlApi*> curlApi();

}  // namespace ew::http
