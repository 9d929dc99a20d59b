#pragma once
// The SCSI commands the helper passes to a unit: exactly those the program
// sends. The vendor commands (operation code 0xFC, a 16-byte block), the
// plain READ(10) and WRITE(10) that place the program file on a Free Area,
// READ CAPACITY(10), with which a format checks its unit's size before the
// first write, and SYNCHRONIZE CACHE(10), the flush before a lock at session
// end, each with the data direction it has. Everything else (a firmware
// download, FORMAT UNIT, a mode change) cannot be sent through the helper.
#include <cstdint>
#include <span>

#include "platform/PassThrough.h"

namespace qv::helper {

inline constexpr std::uint8_t kVendorOperation = 0xFC;
inline constexpr std::uint8_t kRead10 = 0x28;
inline constexpr std::uint8_t kWrite10 = 0x2A;
inline constexpr std::uint8_t kReadCapacity10 = 0x25;
inline constexpr std::uint8_t kSynchronizeCache10 = 0x35;

bool isPermittedCommand(std::span<const std::uint8_t> cdb, DataDirection direction);

}  // namespace qv::helper
