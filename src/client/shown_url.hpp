#pragma once

#include <string>
#include <string_view>

namespace ew::client {

// A URL as the program shows it: a password in it hidden, the rest as given.
std::string shownUrl(std::string_view url);

}  // namespace ew::client
