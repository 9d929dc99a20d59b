#pragma once
// Reading and writing the security block on the drive, inside an open command
// session.
#include <cstdint>
#include <span>

#include "device/CommandContext.h"
#include "security/SecurityRecord.h"

namespace qv {

// What a search of the security area found: whether the slots were read at
// all, and the slot (kNoSecuritySlot when the read failed or no slot fits).
struct BlockSearch {
    bool read = false;
    std::uint8_t slot = kNoSecuritySlot;
};

// Reads the eight slots of the security area and searches them for tag (see
// findSecurityBlockInSlots). A failed read leaves destination as it was.
BlockSearch searchSecurityBlock(CommandContext& ctx, std::uint8_t tag,
                                std::span<std::uint8_t, kSecurityBlockBytes> destination, std::uint8_t commandSet);

// searchSecurityBlock's slot: kNoSecuritySlot for a failed read too.
std::uint8_t FindSecurityBlock(CommandContext& ctx, std::uint8_t tag,
                               std::span<std::uint8_t, kSecurityBlockBytes> destination, std::uint8_t commandSet);

enum class BlockWriteStatus : std::uint8_t {
    Written,
    NoSlot,       // slotIndex is not one of the slots 0..7: nothing was sent
    DeviceError,  // the drive refused or failed the write, or the slot did not read back as written
};

// Writes record.securityBlock to record.slotIndex and reads the slot back: it
// is Written only when the slot holds exactly the block. A slot that reads
// back otherwise (a torn or silently lost write) is written once more and read
// again; then it is a DeviceError. Never writes outside the eight slots of the
// security area.
BlockWriteStatus writeSecurityRecord(CommandContext& ctx, const SecurityRecord& record, std::uint8_t commandSet);

}  // namespace qv
