#pragma once
// The search for a block among the eight 512-byte slots of the security area,
// over the bytes the drive returned for them.
#include <cstdint>
#include <span>

#include "security/SecurityRecord.h"

namespace qv {

inline constexpr std::size_t kSecuritySlotsBytes = kSecuritySlotCount * kSecurityBlockBytes;

// The first slot whose tag (byte 0) is non-zero and equals tag: its bytes go to
// destination. Else the first free slot (bytes 0 and 1 both 0): destination
// becomes 512 zero bytes. Else kNoSecuritySlot and destination is untouched.
std::uint8_t findSecurityBlockInSlots(std::span<const std::uint8_t, kSecuritySlotsBytes> slots, std::uint8_t tag,
                                      std::span<std::uint8_t, kSecurityBlockBytes> destination);

}  // namespace qv
