#pragma once
// The local zone's distance from UTC, for the time stamps the FAT file
// systems keep in local time. Each system's library defines it
// (linux/LocalZone.cpp, windows/LocalZone.cpp).
#include <cstdint>

namespace qv {

// Seconds the local zone is ahead of UTC now, daylight saving included; 0
// when the system does not tell.
std::int32_t localUtcOffsetSeconds();

}  // namespace qv
