// Not part of the program: the package build links this against libcurl so that the Debian
// tools, which read only the libraries a program links, see the libcurl that edgewarden opens
// at run time (src/http/curl_lazy.cpp) and name it among the package's dependencies. It takes
// the same functions, through the same table, as the Windows program links them.
#include "http/curl_api.hpp"

int main() {
    return ew::http::curlApi() ? 0 : 1;
}
