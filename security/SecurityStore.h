#pragma once
// Reading and writing the security block on the drive, inside an open command
// session.
#include <cstdint>
#include <span>

#include "device/CommandContext.h"
#include "security/SecurityRecord.h"

namespace qv {

// Reads the eight slots of the security area and searches them for tag (see
// findSecurityBlockInSlots). A failed read gives kNoSecuritySlot and leaves
// destination as it was.
std::uint8_t FindSecurityBlock(CommandContext& ctx, std::uint8_t tag,
                               std::span<std::uint8_t, kSecurityBlockBytes> destination, std::uint8_t commandSet);

enum class BlockWriteStatus : std::uint8_t {
    Written,
    NoSlot,       // slotIndex is not one of the slots 0..7: nothing was sent
    DeviceError,  // the drive refused or failed the write
};

// Writes record.securityBlock to record.slotIndex. Never writes outside the
// eight slots of the security area.
BlockWriteStatus writeSecurityRecord(CommandContext& ctx, const SecurityRecord& record, std::uint8_t commandSet);

}  // namespace qv
