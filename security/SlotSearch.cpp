/*
 * Picks a slot in two passes over the same bytes, so a matching tag wins over a free slot that
 * comes earlier: with slot 0 free and slot 2 tagged 3, a search for 3 gives 2.
 */
#include "security/SlotSearch.h"

#include <algorithm>

namespace qv {

std::uint8_t findSecurityBlockInSlots(std::span<const std::uint8_t, kSecuritySlotsBytes> slots, std::uint8_t tag,
                                      std::span<std::uint8_t, kSecurityBlockBytes> destination) {
    for (std::size_t slot = 0; slot < kSecuritySlotCount; ++slot) {
        const auto bytes = slots.subspan(slot * kSecurityBlockBytes, kSecurityBlockBytes);
        // The non-zero test keeps a search for tag 0 from matching here; it can only end at a free
        // slot.
        if (bytes[0] != 0 && bytes[0] == tag) {
            std::copy(bytes.begin(), bytes.end(), destination.begin());
            return static_cast<std::uint8_t>(slot);
        }
    }
    for (std::size_t slot = 0; slot < kSecuritySlotCount; ++slot) {
        const auto bytes = slots.subspan(slot * kSecurityBlockBytes, kSecurityBlockBytes);
        if (bytes[0] == 0 && bytes[1] == 0) {
            std::fill(destination.begin(), destination.end(), std::uint8_t{0});
            return static_cast<std::uint8_t>(slot);
        }
    }
    return kNoSecuritySlot;
}

}  // namespace qv
