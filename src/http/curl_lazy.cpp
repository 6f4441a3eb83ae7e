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

// fixed text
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
#define EW_CURL_FIND(member, function) find(api.member, #function);
    EW_CURL_FUNCTIONS(EW_CURL_FIND)
#undef EW_CURL_FIND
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
