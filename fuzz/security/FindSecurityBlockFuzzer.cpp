// Any 4,096-byte reply to the read of the security slots: the search returns a
// slot 0..7 or none, and a found block is exactly that slot's bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "security/SlotSearch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t tag = data[0];
    std::array<std::uint8_t, qv::kSecuritySlotsBytes> slots{};
    std::copy_n(data + 1, std::min(size - 1, slots.size()), slots.begin());
    std::array<std::uint8_t, qv::kSecurityBlockBytes> destination;
    destination.fill(0xA5);
    const std::uint8_t slot = qv::findSecurityBlockInSlots(slots, tag, destination);
    if (slot == qv::kNoSecuritySlot) {
        if (std::any_of(destination.begin(), destination.end(), [](std::uint8_t b) { return b != 0xA5; })) {
            std::abort();
        }
        return 0;
    }
    if (slot >= qv::kSecuritySlotCount) std::abort();
    const auto* found = slots.data() + slot * qv::kSecurityBlockBytes;
    const bool zero = std::all_of(destination.begin(), destination.end(), [](std::uint8_t b) { return b == 0; });
    const bool copy = std::equal(destination.begin(), destination.end(), found);
    if (!(copy && found[0] == tag && tag != 0) && !(zero && found[0] == 0 && found[1] == 0)) std::abort();
    return 0;
}
