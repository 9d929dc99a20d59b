#include "device/VendorCommands.h"

#include <algorithm>

#include "device/ResponseKeystream.h"
#include "util/Bytes.h"
#include "util/Secret.h"

namespace qv {

namespace {

constexpr std::size_t kReplyBuffer = 512;  // every fixed-size reply lands in a zero-filled sector first
constexpr std::uint16_t kCapacityReplyBytes = 12;
constexpr std::uint16_t kAreaStateReplyBytes = 2;
constexpr std::uint16_t kChallengeBytes = 2;
constexpr std::uint16_t kResponseBytes = 12;
constexpr std::uint32_t kSecuritySlotsBytes = 8 * kSectorBytes;
constexpr std::uint8_t kLevelWithHandshake = 2;

VendorCommand vendor(const CommandContext& ctx, std::uint8_t commandSet, std::uint8_t operation,
                     std::uint8_t selector = 0, std::uint32_t address = 0, std::uint16_t count = 0,
                     std::uint8_t parameter = 0) {
    return VendorCommand::make(commandSet, operation, selector, address, count, parameter, ctx.config.vendorSignature);
}

// The platform only reads the buffer of a host-to-device transfer.
std::span<std::uint8_t> outgoing(std::span<const std::uint8_t> data) {
    return {const_cast<std::uint8_t*>(data.data()), data.size()};
}

// Reads a reply of replyBytes into a zero-filled 512-byte buffer and, only on
// success, copies copyLength bytes of it (bounded by both buffers) to destination.
bool readFixedReply(CommandContext& ctx, const VendorCommand& command, std::size_t replyBytes,
                    std::span<std::uint8_t> destination, std::size_t copyLength) {
    std::array<std::uint8_t, kReplyBuffer> reply{};
    if (!SendShortCommand(ctx, command, DataDirection::FromDevice, std::span(reply).first(replyBytes))) return false;
    const std::size_t n = std::min({copyLength, reply.size(), destination.size()});
    std::copy_n(reply.begin(), n, destination.begin());
    return true;
}

bool sendResponse(CommandContext& ctx, const VendorCommand& command, std::span<const std::uint8_t, 12> response) {
    auto request = PassThroughRequest{};
    request.cdbLength = static_cast<std::uint8_t>(command.bytes.size());
    request.cdb = command.bytes;
    request.transferLength = kResponseBytes;
    request.buffer = outgoing(response).data();
    return SendDataOut(ctx, request);
}

std::uint16_t readChallengeValue(CommandContext& ctx, std::uint8_t commandSet) {
    std::array<std::uint8_t, kChallengeBytes> challenge{};
    ReadChallenge(ctx, challenge, commandSet);  // a failed read leaves 0: the response goes out unscrambled
    return get_be16(challenge, 0);
}

// Writes the scrambled response for a fresh challenge into the first 12 bytes
// of a zeroed response16.
void prepareResponse(CommandContext& ctx, const DeviceEntry& device, std::span<std::uint8_t, 16> response16) {
    const std::uint16_t challenge = readChallengeValue(ctx, device.CommandSetIndex);
    std::fill(response16.begin(), response16.end(), 0);
    ResponseBuffer response = BuildResponse(ctx.config, challenge);
    std::copy(response.begin(), response.end(), response16.begin());
    secureWipe(response);
}

}  // namespace

ResponseBuffer BuildResponse(const Config& config, std::uint16_t challenge) {
    ResponseBuffer buffer{};
    const auto secret = config.handshakeResponse.span();
    std::copy(secret.begin(), secret.end(), buffer.begin());  // the 12th byte stays zero
    ResponseKeystream(buffer, challenge, KeystreamTaps{config.keystreamTapA, config.keystreamTapB});
    return buffer;
}

bool ReadCapacity(CommandContext& ctx, std::span<std::uint8_t> destination, std::size_t copyLength,
                  std::uint8_t commandSet) {
    return readFixedReply(ctx, vendor(ctx, commandSet, op::ReadCapacity), kCapacityReplyBytes, destination, copyLength);
}

bool ReadAreaTableSector(CommandContext& ctx, std::span<std::uint8_t> destination, std::size_t copyLength,
                         std::uint8_t commandSet) {
    return readFixedReply(ctx, vendor(ctx, commandSet, op::ReadSectors, kAreaTable, 0, 1), kSectorBytes, destination,
                          copyLength);
}

bool QueryAreaState(CommandContext& ctx, std::span<std::uint8_t> destination, std::size_t copyLength,
                    std::uint8_t commandSet) {
    return readFixedReply(ctx, vendor(ctx, commandSet, op::QueryAreaState, kProtectedArea), kAreaStateReplyBytes,
                          destination, copyLength);
}

bool WriteAreaTableSector(CommandContext& ctx, std::span<const std::uint8_t, 512> source, std::uint8_t commandSet) {
    return SendShortCommand(ctx, vendor(ctx, commandSet, op::WriteSectors, kAreaTable, 0, 1), DataDirection::ToDevice,
                            outgoing(source));
}

bool SetAreaLayout(CommandContext& ctx, std::span<const std::uint8_t> records, std::uint16_t byteCount,
                   std::uint8_t commandSet) {
    if (records.size() < byteCount) return false;  // never send beyond the caller's records
    return SendShortCommand(ctx, vendor(ctx, commandSet, op::SetAreaLayout, 0, 0, byteCount), DataDirection::ToDevice,
                            outgoing(records.first(byteCount)));
}

bool ReadSecuritySlots(CommandContext& ctx, std::span<std::uint8_t, 4096> destination, std::uint8_t commandSet) {
    return ReadSectors(ctx, destination, 0, kSecuritySlotsBytes, commandSet, kSecurityArea);
}

bool WriteSecurityBlock(CommandContext& ctx, std::span<const std::uint8_t, 512> block, std::uint8_t slot,
                        std::uint8_t commandSet) {
    return WriteSectors(ctx, block, slot, kSectorBytes, commandSet, kSecurityArea);
}

bool ReadChallenge(CommandContext& ctx, std::span<std::uint8_t, 2> destination, std::uint8_t commandSet) {
    SendShortCommand(ctx, vendor(ctx, commandSet, op::ReadChallenge, 0, 0, kChallengeBytes), DataDirection::FromDevice,
                     destination);
    return true;  // the destination holds whatever the device left there
}

bool Authenticate(CommandContext& ctx, std::span<const std::uint8_t, 12> response, std::uint8_t commandSet) {
    return sendResponse(ctx, vendor(ctx, commandSet, op::Authenticate, 0, 0, kResponseBytes), response);
}

bool SetAreaState(CommandContext& ctx, std::span<const std::uint8_t, 12> response, std::uint8_t commandSet,
                  std::uint8_t newState) {
    return sendResponse(ctx, vendor(ctx, commandSet, op::SetAreaState, kProtectedArea, 0, kResponseBytes, newState),
                        response);
}

bool SendHandshake(CommandContext& ctx, std::span<const std::uint8_t, 12> response, std::uint8_t commandSet,
                   std::uint8_t mode) {
    return SendShortCommand(ctx, vendor(ctx, commandSet, op::SessionHandshake, mode, 0, kResponseBytes),
                            DataDirection::ToDevice, outgoing(response));
}

void RunHandshake(CommandContext& ctx, const DeviceEntry& device, std::uint8_t mode) {
    if (device.HandshakeLevel() < kLevelWithHandshake) return;
    const std::uint16_t challenge = readChallengeValue(ctx, device.CommandSetIndex);
    ResponseBuffer response = BuildResponse(ctx.config, challenge);
    SendHandshake(ctx, response, device.CommandSetIndex, mode);  // a session goes on whether or not the drive took it
    secureWipe(response);
}

void PrepareStateChange(CommandContext& ctx, const DeviceEntry& device, std::span<std::uint8_t, 16> response16) {
    if (device.HandshakeLevel() < kLevelWithHandshake) return;
    prepareResponse(ctx, device, response16);
    Authenticate(ctx, response16.first<12>(), device.CommandSetIndex);  // outcome shows in the state read back later
    prepareResponse(ctx, device, response16);
}

}  // namespace qv
