#pragma once

#include <string>

namespace ew {

// The local time as the program's warnings on standard error begin: "2006/01/02 15:04:05 ".
std::string logStamp();

}  // namespace ew
