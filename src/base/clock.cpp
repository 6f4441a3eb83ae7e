#include "base/clock.hpp"

#include <ctime>

namespace ew {

// fixed text: the stamp that begins every log line
std::string logStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
    return text;
}

}  // namespace ew
