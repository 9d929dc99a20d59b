#pragma once
// The SCSI commands the helper passes to a unit: exactly those the program
// sends, each in the shape the program sends it. The vendor commands
// (operation code 0xFC, a 16-byte block) pass only for the operations the
// program uses (byte 2), each with its data direction, its transfer length and
// the configured signature in bytes 12-15; the plain READ(10) (reading) and
// WRITE(10) that place the program file on a Free Area; READ CAPACITY(10),
// with which a format checks its unit's size before the first write; and
// SYNCHRONIZE CACHE(10), the flush before a lock at session end. Everything
// else (a firmware download, FORMAT UNIT, a mode change, another vendor
// operation) cannot be sent through the helper.
#include <cstdint>
#include <span>

#include "platform/PassThrough.h"
#include "util/Config.h"

namespace qv::helper {

inline constexpr std::uint8_t kVendorOperation = 0xFC;
inline constexpr std::uint8_t kRead10 = 0x28;
inline constexpr std::uint8_t kWrite10 = 0x2A;
inline constexpr std::uint8_t kReadCapacity10 = 0x25;
inline constexpr std::uint8_t kSynchronizeCache10 = 0x35;

// transferLength: the bytes the command moves (0 with no data). config gives
// the signatures a vendor command must carry; with none (null) no vendor
// command passes.
bool isPermittedCommand(std::span<const std::uint8_t> cdb, DataDirection direction, std::uint32_t transferLength,
                        const Config* config);

}  // namespace qv::helper
