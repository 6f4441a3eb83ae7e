#include "client/shown_url.hpp"

#include "http/http.hpp"

namespace ew::client {

std::string shownUrl(std::string_view url) {
    return http::redacted(url);
}

}  // namespace ew::client
