/*
 * Gives the local zone's current offset from UTC, positive to the east: UTC+2 yields 7200.
 */
#include "platform/LocalZone.h"

#include <ctime>

namespace qv {

std::int32_t localUtcOffsetSeconds() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return 0;
    return static_cast<std::int32_t>(local.tm_gmtoff);
}

}  // namespace qv
