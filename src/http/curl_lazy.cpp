// libcurl pulls in some thirty libraries (TLS, Kerberos, LDAP, ...). Loading them costs every
// start of the program several milliseconds and megabytes, although most commands never send a
// request, so the few curl functions used here are resolved on their first call instead.
#ifndef _WIN32

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

void* library() {
    static void* handle = [] {
        void* h = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            std::fprintf(stderr, "cannot load libcurl: %s\n", dlerror());
            std::abort();
        }
        return h;
    }();
    return handle;
}

template <class F>
F symbol(const char* name) {
    void* p = dlsym(library(), name);
    if (p == nullptr) {
        std::fprintf(stderr, "libcurl lacks %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(p);
}

}  // namespace

#define EW_FORWARD(ret, name, params, args)                    \
    extern "C" ret name params {                               \
        static const auto real = symbol<ret(*) params>(#name); \
        return real args;                                      \
    }

EW_FORWARD(void, curl_easy_cleanup, (CURL * h), (h))
EW_FORWARD(CURL*, curl_easy_init, (void), ())
EW_FORWARD(CURLcode, curl_easy_perform, (CURL * h), (h))
EW_FORWARD(const char*, curl_easy_strerror, (CURLcode c), (c))
EW_FORWARD(void, curl_free, (void* p), (p))
EW_FORWARD(CURLcode, curl_global_init, (long flags), (flags))
EW_FORWARD(CURLSHcode, curl_share_cleanup, (CURLSH * s), (s))
EW_FORWARD(CURLSH*, curl_share_init, (void), ())
EW_FORWARD(struct curl_slist*, curl_slist_append, (struct curl_slist * l, const char* s), (l, s))
EW_FORWARD(void, curl_slist_free_all, (struct curl_slist * l), (l))
EW_FORWARD(CURLU*, curl_url, (void), ())
EW_FORWARD(void, curl_url_cleanup, (CURLU * u), (u))
EW_FORWARD(CURLUcode, curl_url_get, (CURLU * u, CURLUPart p, char** out, unsigned int f),
           (u, p, out, f))
EW_FORWARD(CURLUcode, curl_url_set, (CURLU * u, CURLUPart p, const char* c, unsigned int f),
           (u, p, c, f))
EW_FORWARD(const char*, curl_url_strerror, (CURLUcode c), (c))
EW_FORWARD(curl_version_info_data*, curl_version_info, (CURLversion v), (v))

// The variadic setters pass their one argument on with the type the option takes.
extern "C" CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
    static const auto real = symbol<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
    va_list ap;
    va_start(ap, option);
    CURLcode r;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        r = real(h, option, va_arg(ap, long));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        r = real(h, option, va_arg(ap, curl_off_t));
    } else {
        r = real(h, option, va_arg(ap, void*));
    }
    va_end(ap);
    return r;
}

extern "C" CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
    static const auto real = symbol<CURLcode (*)(CURL*, CURLINFO, ...)>("curl_easy_getinfo");
    va_list ap;
    va_start(ap, info);
    CURLcode r = real(h, info, va_arg(ap, void*));
    va_end(ap);
    return r;
}

extern "C" CURLSHcode curl_share_setopt(CURLSH* s, CURLSHoption option, ...) {
    static const auto real =
        symbol<CURLSHcode (*)(CURLSH*, CURLSHoption, ...)>("curl_share_setopt");
    va_list ap;
    va_start(ap, option);
    CURLSHcode r;
    if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) {
        r = real(s, option, va_arg(ap, int));
    } else {
        r = real(s, option, va_arg(ap, void*));
    }
    va_end(ap);
    return r;
}

#endif  // _WIN32
