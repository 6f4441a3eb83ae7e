#pragma once
// Internal to the HTTP client: the libcurl functions it calls, reached through one table so
// that the library can be loaded on the first request and a library that cannot be loaded is
// an error of that request, not the end of the process.

#include <curl/curl.h>

#include "base/error.hpp"

namespace ew::http {

// Every libcurl function the client calls, as X(member, function): the one list that the table
// below, the lookup by name (curl_lazy.cpp) and the linked table (curl_linked.cpp) are made of.
#define EW_CURL_FUNCTIONS(X)                       \
    X(globalInit, curl_global_init)                \
    X(versionInfo, curl_version_info)              \
    X(free, curl_free)                             \
    X(easyInit, curl_easy_init)                    \
    X(easyCleanup, curl_easy_cleanup)              \
    X(easySetopt, curl_easy_setopt)                \
    X(easyGetinfo, curl_easy_getinfo)              \
    X(easyStrerror, curl_easy_strerror)            \
    X(easyPause, curl_easy_pause)                  \
    X(multiInit, curl_multi_init)                  \
    X(multiCleanup, curl_multi_cleanup)            \
    X(multiSetopt, curl_multi_setopt)              \
    X(multiAddHandle, curl_multi_add_handle)       \
    X(multiRemoveHandle, curl_multi_remove_handle) \
    X(multiPerform, curl_multi_perform)            \
    X(multiPoll, curl_multi_poll)                  \
    X(multiWakeup, curl_multi_wakeup)              \
    X(multiInfoRead, curl_multi_info_read)         \
    X(shareInit, curl_share_init)                  \
    X(shareCleanup, curl_share_cleanup)            \
    X(shareSetopt, curl_share_setopt)              \
    X(slistAppend, curl_slist_append)              \
    X(slistFreeAll, curl_slist_free_all)           \
    X(url, curl_url)                               \
    X(urlCleanup, curl_url_cleanup)                \
    X(urlGet, curl_url_get)                        \
    X(urlSet, curl_url_set)                        \
    X(urlStrerror, curl_url_strerror)

struct CurlApi {
#define EW_CURL_MEMBER(member, function) decltype(&function) member;
    EW_CURL_FUNCTIONS(EW_CURL_MEMBER)
#undef EW_CURL_MEMBER
};

// The table, filled on the first call and the same for the rest of the process; when libcurl
// cannot be used, every call gives the reason ("cannot load libcurl: <why>").
Result<const CurlApi*> curlApi();

}  // namespace ew::http
