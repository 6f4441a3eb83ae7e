#pragma once

#include <string>
#include <string_view>

namespace ew::test {

// `data` gzip-compressed, one member, as a server would send it.
std::string gzipped(std::string_view data);

}  // namespace ew::test
