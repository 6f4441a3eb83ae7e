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

// The bytes a percent-encoded text stands for, as the URL Standard's percent-decode gives them:
// each "%" followed by two hexadecimal digits becomes that byte, anything else stays as it is.
// The result need not be UTF-8.
std::string percentDecode(std::string_view encoded);

}  // namespace ew
