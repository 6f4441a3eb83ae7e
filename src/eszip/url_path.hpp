#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ew::eszip {

// Parses `input` as an absolute URL the way the WHATWG URL Standard does (no base URL) and returns
// its pathname as the parser leaves it: percent-encoded, dot segments resolved, an opaque path as
// it stands. Nothing when `input` is not a URL (no scheme, a bad host or port, ...). Only what
// decides the pathname is kept; the rest of the URL is parsed just far enough to find failures.
//
// `input` must be valid UTF-8. Internationalised host names are judged by a table of how the
// runtime's URL parser treats each code point in a host (generated from that parser), with the
// label rules (marks, right-to-left labels, joiners) applied on top, rather than by the full
// IDNA mapping data: only whether a host fails matters here.
std::optional<std::string> urlPathname(std::string_view input);

}  // namespace ew::eszip
