#pragma once
// The vendor operations of the drive's controller, the session handshake and
// the authenticated lock-state change.
#include <array>
#include <cstdint>
#include <span>

#include "device/DeviceEntry.h"
#include "device/Transport.h"

namespace qv {

// Area selectors (also the area types of the area table).
inline constexpr std::uint8_t kAreaTable = 0;
inline constexpr std::uint8_t kProtectedArea = 3;
inline constexpr std::uint8_t kSecurityArea = 5;
inline constexpr std::uint8_t kFreeArea = 7;

// Area states.
inline constexpr std::uint8_t kAreaLocked = 0;
inline constexpr std::uint8_t kAreaUnlocked = 3;

// Session handshake modes.
inline constexpr std::uint8_t kSessionOpen = 0x80;
inline constexpr std::uint8_t kSessionClose = 0x81;

// Vendor operation numbers (CDB byte 2).
namespace op {
inline constexpr std::uint8_t WriteSectors = 0x00;
inline constexpr std::uint8_t ReadCapacity = 0x01;
inline constexpr std::uint8_t SetAreaLayout = 0x02;
inline constexpr std::uint8_t ReadSectors = 0x03;
inline constexpr std::uint8_t Authenticate = 0x04;
inline constexpr std::uint8_t QueryAreaState = 0x05;
inline constexpr std::uint8_t SetAreaState = 0x06;
inline constexpr std::uint8_t ReadDeviceInfo = 0x07;
inline constexpr std::uint8_t ReadChallenge = 0x08;
inline constexpr std::uint8_t ReadFlashStatus = 0xFE;
inline constexpr std::uint8_t SessionHandshake = 0xFF;
inline constexpr std::uint8_t VendorInquiry = 0x00;  // distinguished by InquirySignature
}  // namespace op

using ResponseBuffer = std::array<std::uint8_t, 12>;

// Each reads into a zero-filled 512-byte buffer and copies copyLength bytes to
// the destination only on success (never more than the destination or 512
// bytes hold); on failure the destination is untouched.
bool ReadCapacity(CommandContext& ctx, std::span<std::uint8_t> destination, std::size_t copyLength,
                  std::uint8_t commandSet);
bool ReadAreaTableSector(CommandContext& ctx, std::span<std::uint8_t> destination, std::size_t copyLength,
                         std::uint8_t commandSet);
bool QueryAreaState(CommandContext& ctx, std::span<std::uint8_t> destination, std::size_t copyLength,
                    std::uint8_t commandSet);

bool WriteAreaTableSector(CommandContext& ctx, std::span<const std::uint8_t, 512> source, std::uint8_t commandSet);
// Fails without sending when byteCount exceeds records.size().
bool SetAreaLayout(CommandContext& ctx, std::span<const std::uint8_t> records, std::uint16_t byteCount,
                   std::uint8_t commandSet);
bool ReadSecuritySlots(CommandContext& ctx, std::span<std::uint8_t, 4096> destination, std::uint8_t commandSet);
bool WriteSecurityBlock(CommandContext& ctx, std::span<const std::uint8_t, 512> block, std::uint8_t slot,
                        std::uint8_t commandSet);

// Reports success whatever happened; the destination keeps its bytes where the device wrote none.
bool ReadChallenge(CommandContext& ctx, std::span<std::uint8_t, 2> destination, std::uint8_t commandSet);
bool Authenticate(CommandContext& ctx, std::span<const std::uint8_t, 12> response, std::uint8_t commandSet);
bool SetAreaState(CommandContext& ctx, std::span<const std::uint8_t, 12> response, std::uint8_t commandSet,
                  std::uint8_t newState);
bool SendHandshake(CommandContext& ctx, std::span<const std::uint8_t, 12> response, std::uint8_t commandSet,
                   std::uint8_t mode);

// The session handshake (does nothing below HandshakeLevel 2; never reports failure).
void RunHandshake(CommandContext& ctx, const DeviceEntry& device, std::uint8_t mode);
// First half of the authenticated state change: fills response16 for SetAreaState.
void PrepareStateChange(CommandContext& ctx, const DeviceEntry& device, std::span<std::uint8_t, 16> response16);

// HandshakeResponse and a zero byte, scrambled with the challenge.
ResponseBuffer BuildResponse(const Config& config, std::uint16_t challenge);

}  // namespace qv
