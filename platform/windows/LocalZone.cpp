#include "platform/LocalZone.h"

#include <windows.h>

namespace qv {

std::int32_t localUtcOffsetSeconds() {
    TIME_ZONE_INFORMATION zone{};
    const DWORD kind = GetTimeZoneInformation(&zone);
    if (kind == TIME_ZONE_ID_INVALID) return 0;
    LONG bias = zone.Bias;  // minutes UTC is ahead of the local zone
    if (kind == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
    if (kind == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
    return static_cast<std::int32_t>(-bias) * 60;
}

}  // namespace qv
