/*
 * Turns a count of seconds into a calendar date and time with integer arithmetic, and packs such a
 * time into the FAT time and date fields or a volume serial number. The packing functions expect
 * fields in the ranges that calendarTime produces.
 */
#include "format/LocalTime.h"

namespace qv::format {

LocalTime calendarTime(std::int64_t unixSeconds, std::int32_t utcOffsetSeconds, std::uint16_t millisecond) {
    const std::int64_t local = unixSeconds + utcOffsetSeconds;
    std::int64_t days = local / 86400;
    std::int64_t secs = local % 86400;
    // Division truncates toward zero, so a moment before 1970 is moved into the previous day: -1
    // becomes day -1 and second 86399, that is 1969-12-31 23:59:59.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Days since 1970-01-01 to a proleptic Gregorian date (eras of 400 years).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Years are counted from March here, which puts the leap day last. mp is 0 for March, so 10
    // and 11 are January and February of the next calendar year.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    LocalTime t;
    t.year = static_cast<std::uint16_t>(year < 0 ? 0 : (year > 65535 ? 65535 : year));
    t.month = static_cast<std::uint8_t>(month);
    t.day = static_cast<std::uint8_t>(day);
    t.hour = static_cast<std::uint8_t>(secs / 3600);
    t.minute = static_cast<std::uint8_t>(secs / 60 % 60);
    t.second = static_cast<std::uint8_t>(secs % 60);
    t.millisecond = static_cast<std::uint16_t>(millisecond % 1000);
    return t;
}

LocalTime localNow(const Clock& clock, std::int32_t utcOffsetSeconds) {
    return calendarTime(clock.unixSeconds(), utcOffsetSeconds, static_cast<std::uint16_t>(clock.nowMs() % 1000));
}

std::uint16_t fatTime(const LocalTime& t) {
    // Seconds are kept in steps of two: 13:45:30 gives 26624 + 1440 + 15 = 28079.
    return static_cast<std::uint16_t>(t.hour * 2048 + t.minute * 32 + t.second / 2);
}

std::uint16_t fatDate(const LocalTime& t) {
    // The date field holds years 1980..2107; a clock outside that range gets the nearest end.
    const int year = t.year < 1980 ? 1980 : (t.year > 2107 ? 2107 : t.year);
    const int month = t.year < 1980 ? 1 : (t.year > 2107 ? 12 : t.month);
    const int day = t.year < 1980 ? 1 : (t.year > 2107 ? 31 : t.day);
    return static_cast<std::uint16_t>((year - 1980) * 512 + month * 32 + day);
}

std::uint32_t get_volume_id(const LocalTime& t) {
    // For 2024-03-15 13:45:30.250 the low half is 783 + 7705 = 0x2128 and the high half 3373 +
    // 2024 = 0x1515.
    const std::uint32_t low =
        (std::uint32_t{t.month} * 256 + t.day + std::uint32_t{t.second} * 256 + t.millisecond / 10) % 65536;
    const std::uint32_t high = (std::uint32_t{t.hour} * 256 + t.minute + t.year) % 65536;
    return (high << 16) | low;
}

}  // namespace qv::format
