#pragma once
// The identification replies of the controller: the vendor inquiry reply, the
// device information record, the flash status and the standard INQUIRY data.
#include <array>
#include <cstdint>

#include "emulator/CommandLog.h"
#include "emulator/DriveState.h"
#include "util/Config.h"

namespace qv::emu {

inline constexpr std::size_t kInquiryReplySize = 134;

// Position of each command-set tag in the vendor inquiry reply; the host puts
// it in byte 1 of that set's commands.
struct CommandSetIndexes {
    std::uint8_t inquiry = 0;
    std::uint8_t vendor = 2;
    std::uint8_t flashStatus = 4;
};
inline constexpr CommandSetIndexes kCommandSets{};

std::array<std::uint8_t, kInquiryReplySize> vendorInquiryReply(const DriveState& state, const Config& config);
std::array<std::uint8_t, 16> deviceInfoReply(const DriveState& state);
std::array<std::uint8_t, 4> flashStatusReply(const DriveState& state);
// Standard INQUIRY data (36 bytes). The secured unit names itself so that its
// friendly name ends in "Secured Drive USB Device".
std::array<std::uint8_t, 36> standardInquiryReply(const DriveState& state, Unit unit);

}  // namespace qv::emu
