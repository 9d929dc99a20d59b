#pragma once
// The four ways the dialogs format an area, named after the dialogs that use
// them. The setup run writes through the area binding (vendor sector writes
// addressed by area selector) with progress, and places the program file on
// the Free Area; the format dialog writes through the volume binding on the
// area's own locked unit. The builder itself (format/) knows neither.
#include <cstdint>
#include <string_view>

#include "device/CommandContext.h"
#include "device/DeviceEntry.h"
#include "format/FatBuilder.h"

namespace qv::format {

inline constexpr std::uint8_t kProtectedAreaSelector = 3;
inline constexpr std::uint8_t kFreeAreaSelector = 7;

inline constexpr std::string_view kProtectedLabel = "Protected";
inline constexpr std::string_view kFreeAreaLabel = "Free Area";

// Areas below this many sectors (64 MiB) get FAT16, the others FAT32.
inline constexpr std::uint64_t kFat32MinSectors = 0x20000;

namespace TFm_Partition {

// ctx.handle is the drive's own volume, inside an open command session; the
// command set comes from device. areaSelector is 3 or 7; on 7 the program file
// of options is placed in the new volume.
FormatResult doFormatFAT32(CommandContext& ctx, const DeviceEntry& device, std::string_view label,
                           std::uint32_t startSector, std::uint64_t areaSectors, std::uint8_t areaSelector,
                           const FormatOptions& options);
FormatResult doFormatFAT16(CommandContext& ctx, const DeviceEntry& device, std::string_view label,
                           std::uint64_t areaSectors, std::uint8_t areaSelector, const FormatOptions& options);

}  // namespace TFm_Partition

namespace TFm_Format {

// ctx.handle is the area's own unit, opened and locked by the caller. No
// progress is reported and no program file is placed.
FormatResult doFormatFAT32SCSIWRITE(CommandContext& ctx, std::string_view label, std::uint32_t areaSectors,
                                    std::int32_t utcOffsetSeconds = 0);
FormatResult doFormatFAT16SCSIWRITE(CommandContext& ctx, std::string_view label, std::uint32_t areaSectors,
                                    std::int32_t utcOffsetSeconds = 0);

}  // namespace TFm_Format

}  // namespace qv::format
