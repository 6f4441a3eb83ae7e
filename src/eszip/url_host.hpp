#pragma once
// Internal to eszip: whether a URL's host is one the runtime's URL parser accepts, the half of
// the URL reading (url_path.cpp) that a pathname depends on only through a failure.

#include <string_view>

namespace ew::eszip {

// `in` as it stands between "//" and the path (percent-encoded, brackets around an IPv6
// address); `special` for the schemes with a host that must be a domain or an address.
bool validHost(std::string_view in, bool special);

}  // namespace ew::eszip
