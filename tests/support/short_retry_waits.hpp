#pragma once
// For the tests of the client and the commands: every wait between attempts lasts a hundredth
// of the program's, so a request that is retried costs milliseconds. The rules are the
// program's; only the clock runs faster.

#include "client/settings.hpp"

namespace ew::test {

inline const bool kShortRetryWaits = (client::scaleRetryWaits(0.01), true);

}  // namespace ew::test
