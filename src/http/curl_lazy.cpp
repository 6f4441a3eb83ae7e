// libcurl pulls in some thirty libraries (TLS, Kerberos, LDAP, ...). Loading them costs every
// start of the program several milliseconds and megabytes, although most commands never send a
// request, so libcurl is opened on the first request instead and its functions are found then.
// A system without a usable libcurl fails that request like any other transport failure.
#if !defined(_WIN32) && !defined(EW_CURL_LINKED)

#include <dlfcn.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "http/curl_api.hpp"

namespace ew::http {
namespace {

struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

Error loadError() {
    const char* why = dlerror();
    return Error(std::string("cannot load libcurl: ") + (why != nullptr ? why : "unknown error"));
}

Result<CurlApi> load() {
    Library library(dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL));
    if (!library) return loadError();
    CurlApi api{};
    std::optional<Error> missing;
    auto find = [&](auto& slot, const char* name) {
        if (missing) return;
        dlerror();
        void* p = dlsym(library.get(), name);
        if (p == nullptr) {
            missing = loadError();
            return;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
    };
    find(api.globalInit, "curl_global_init");
    find(api.versionInfo, "curl_version_info");
    find(api.free, "curl_free");
    find(api.easyInit, "curl_easy_init");
    find(api.easyCleanup, "curl_easy_cleanup");
    find(api.easySetopt, "curl_easy_setopt");
    find(api.easyGetinfo, "curl_easy_getinfo");
    find(api.easyStrerror, "curl_easy_strerror");
    find(api.multiInit, "curl_multi_init");
    find(api.multiCleanup, "curl_multi_cleanup");
    find(api.multiSetopt, "curl_multi_setopt");
    find(api.multiAddHandle, "curl_multi_add_handle");
    find(api.multiRemoveHandle, "curl_multi_remove_handle");
    find(api.multiPerform, "curl_multi_perform");
    find(api.multiPoll, "curl_multi_poll");
    find(api.multiWakeup, "curl_multi_wakeup");
    find(api.multiInfoRead, "curl_multi_info_read");
    find(api.shareInit, "curl_share_init");
    find(api.shareCleanup, "curl_share_cleanup");
    find(api.shareSetopt, "curl_share_setopt");
    find(api.slistAppend, "curl_slist_append");
    find(api.slistFreeAll, "curl_slist_free_all");
    find(api.url, "curl_url");
    find(api.urlCleanup, "curl_url_cleanup");
    find(api.urlGet, "curl_url_get");
    find(api.urlSet, "curl_url_set");
    find(api.urlStrerror, "curl_url_strerror");
    if (missing) return *missing;
    // Open for the rest of the process: the connection pool still calls into it at exit.
    library.release();
    return api;
}

}  // namespace

Result<const CurlApi*> curlApi() {
    static const Result<CurlApi> loaded = load();
    if (!loaded) return loaded.error();
    return &*loaded;
}

}  // namespace ew::http

#endif  // !_WIN32 && !EW_CURL_LINKED
