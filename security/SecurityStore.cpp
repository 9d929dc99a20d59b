#include "security/SecurityStore.h"

#include <array>

#include "device/VendorCommands.h"
#include "security/SlotSearch.h"
#include "util/Secret.h"

namespace qv {

std::uint8_t FindSecurityBlock(CommandContext& ctx, std::uint8_t tag,
                               std::span<std::uint8_t, kSecurityBlockBytes> destination, std::uint8_t commandSet) {
    // The slots hold the encrypted password and the hint: wiped once searched.
    SecretBytes<kSecuritySlotsBytes> slots;
    if (!ReadSecuritySlots(ctx, slots.span(), commandSet)) return kNoSecuritySlot;
    return findSecurityBlockInSlots(slots.span(), tag, destination);
}

BlockWriteStatus writeSecurityRecord(CommandContext& ctx, const SecurityRecord& record, std::uint8_t commandSet) {
    if (record.slotIndex >= kSecuritySlotCount) return BlockWriteStatus::NoSlot;
    if (!WriteSecurityBlock(ctx, record.securityBlock, record.slotIndex, commandSet)) {
        return BlockWriteStatus::DeviceError;
    }
    return BlockWriteStatus::Written;
}

}  // namespace qv
