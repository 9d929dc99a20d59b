#include "security/SecurityStore.h"

#include <algorithm>
#include <array>

#include "device/VendorCommands.h"
#include "security/SlotSearch.h"
#include "util/Secret.h"

namespace qv {

namespace {

constexpr int kBlockWriteTries = 2;  // the first write, then one more after a wrong read-back

// True when the slot reads back as exactly the block.
bool slotHolds(CommandContext& ctx, std::uint8_t slot, std::span<const std::uint8_t, kSecurityBlockBytes> block,
               std::uint8_t commandSet) {
    // The slots hold the encrypted password and the hint: wiped once compared.
    SecretBytes<kSecuritySlotsBytes> slots;
    if (!ReadSecuritySlots(ctx, slots.span(), commandSet)) return false;
    const auto readBack = slots.span().subspan(std::size_t{slot} * kSecurityBlockBytes, kSecurityBlockBytes);
    return std::equal(block.begin(), block.end(), readBack.begin());
}

}  // namespace

BlockSearch searchSecurityBlock(CommandContext& ctx, std::uint8_t tag,
                                std::span<std::uint8_t, kSecurityBlockBytes> destination, std::uint8_t commandSet) {
    // The slots hold the encrypted password and the hint: wiped once searched.
    SecretBytes<kSecuritySlotsBytes> slots;
    if (!ReadSecuritySlots(ctx, slots.span(), commandSet)) return {};
    return {true, findSecurityBlockInSlots(slots.span(), tag, destination)};
}

std::uint8_t FindSecurityBlock(CommandContext& ctx, std::uint8_t tag,
                               std::span<std::uint8_t, kSecurityBlockBytes> destination, std::uint8_t commandSet) {
    return searchSecurityBlock(ctx, tag, destination, commandSet).slot;
}

BlockWriteStatus writeSecurityRecord(CommandContext& ctx, const SecurityRecord& record, std::uint8_t commandSet) {
    if (record.slotIndex >= kSecuritySlotCount) return BlockWriteStatus::NoSlot;
    for (int attempt = 0; attempt < kBlockWriteTries; ++attempt) {
        if (!WriteSecurityBlock(ctx, record.securityBlock, record.slotIndex, commandSet)) {
            return BlockWriteStatus::DeviceError;
        }
        if (slotHolds(ctx, record.slotIndex, record.securityBlock, commandSet)) return BlockWriteStatus::Written;
    }
    return BlockWriteStatus::DeviceError;
}

}  // namespace qv
