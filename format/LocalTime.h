#pragma once
// Calendar time as the file system records it: the builder stamps the volume
// serial number and the directory entries with the local time of the build.
#include <cstdint>

#include "platform/Clock.h"

namespace qv::format {

struct LocalTime {
    std::uint16_t year = 1980;
    std::uint8_t month = 1;  // 1..12
    std::uint8_t day = 1;    // 1..31
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint16_t millisecond = 0;
};

// The calendar time of a moment given in seconds since the epoch, shifted by
// the offset of the local zone (0 gives UTC).
LocalTime calendarTime(std::int64_t unixSeconds, std::int32_t utcOffsetSeconds, std::uint16_t millisecond = 0);

// The local time now: the clock's date shifted by the zone offset; the
// milliseconds come from the clock's running time.
LocalTime localNow(const Clock& clock, std::int32_t utcOffsetSeconds);

// Directory-entry encodings: hour*2048 + minute*32 + second/2, and
// (year-1980)*512 + month*32 + day. Years outside 1980..2107 are clamped.
std::uint16_t fatTime(const LocalTime& t);
std::uint16_t fatDate(const LocalTime& t);

// The volume serial number: low half (month*256 + day) + (second*256 +
// millisecond/10), high half (hour*256 + minute) + year, each modulo 65536.
std::uint32_t get_volume_id(const LocalTime& t);

}  // namespace qv::format
