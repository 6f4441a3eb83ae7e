#pragma once

#include <string>
#include <string_view>

namespace ew {

// Removes leading and trailing Unicode white space (ASCII blanks and controls \t \n \v \f \r,
// NEL, no-break space and the other space separators). Bytes that are not valid UTF-8 are
// never white space; a byte-order mark is not white space either.
std::string_view trimSpace(std::string_view s);

// The text of an error number, as the system words it ("Permission denied").
std::string errnoText(int err);

}  // namespace ew
