/*
 * Builds SCSI command blocks and runs them on an open handle with a bounded number of retries.
 * Vendor blocks come from VendorCommand::make and go out through sendDirect, SendShortCommand or
 * VendorInquiry, while the standard block commands are put together in place. All but the inquiry
 * end in runAttempts; VendorInquiry has a loop of its own because an all-zero reply also counts as
 * a failure there. Long sector transfers are cut into chunks, each sent as a separate command.
 * Handle, clock and configuration come with the caller's CommandContext, and nothing is remembered
 * between calls.
 */
#include "device/Transport.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "util/Bytes.h"

namespace qv {

namespace {

constexpr std::uint32_t kRetryWaitMs = 100;
// If every attempt runs into its timeout, one command holds the caller for about 20 * (10 + 0.1) =
// 202 seconds.
constexpr int kDirectAttempts = 20;
constexpr std::uint32_t kDirectTimeoutS = 10;
// The short limits give up after about 2 * (3 + 0.1) = 6.2 seconds.
constexpr int kShortAttempts = 2;
constexpr std::uint32_t kShortTimeoutS = 3;
constexpr int kWriteBlocksAttempts = 20;
constexpr std::uint32_t kWriteBlocksTimeoutS = 9;
constexpr std::uint32_t kInquiryTimeoutS = 3;
// Larger than the greatest 16-bit reply length, 65535, so the data span lies within the area
// whatever the caller asks for.
constexpr std::size_t kInquiryDataArea = 65536;
constexpr std::uint16_t kInquiryCount = 0x0080;
// kChunkBytes must be a whole number of sectors: transferChunks advances the address by this count
// and the buffer by kChunkBytes, and the two would drift apart otherwise.
constexpr std::uint16_t kSectorsPerChunk = kChunkBytes / kSectorBytes;

// Vendor command block offsets.
constexpr std::size_t kCdbOpcode = 0;
constexpr std::size_t kCdbCommandSet = 1;
constexpr std::size_t kCdbOperation = 2;
constexpr std::size_t kCdbSelector = 3;
constexpr std::size_t kCdbAddress = 4;  // big-endian 32-bit
constexpr std::size_t kCdbCount = 8;    // big-endian 16-bit
constexpr std::size_t kCdbParameter = 10;
constexpr std::size_t kCdbSignature = 12;  // four ASCII bytes

// WRITE(10) and READ(10) offsets.
constexpr std::uint8_t kWrite10 = 0x2A;
constexpr std::uint8_t kRead10 = 0x28;
constexpr std::uint8_t kReadCapacity10 = 0x25;
constexpr std::size_t kReadCapacity10Size = 10;
constexpr std::uint8_t kSynchronizeCache10 = 0x35;
constexpr std::size_t kSynchronizeCache10Size = 10;
constexpr std::size_t kReadCapacity10Reply = 8;  // last block address, block length (big-endian)
// The address and count offsets serve READ(10) as well, which has the same layout.
constexpr std::size_t kWrite10Lba = 2;           // big-endian 32-bit
constexpr std::size_t kWrite10Count = 7;         // big-endian 16-bit
constexpr std::size_t kWrite10Size = 10;

constexpr std::uint8_t kOpReadSectors = 0x03;
constexpr std::uint8_t kOpWriteSectors = 0x00;
constexpr std::uint8_t kOpReadDeviceInfo = 0x07;
constexpr std::uint8_t kOpReadFlashStatus = 0xFE;

// Runs one command up to `attempts` times, waiting after each failed attempt
// (and, when waitAfterSuccess, after the successful one). lastError receives
// the code of each failed attempt.
bool runAttempts(CommandContext& ctx, const ScsiRequest& request, int attempts, bool waitAfterSuccess,
                 std::uint32_t* lastError) {
    // A success after failed attempts leaves the last failure's code in *lastError, so the return
    // value and not the code tells the result. The wait also follows the final failed attempt.
    bool ok = false;
    for (int attempt = 0; attempt < attempts && !ok; ++attempt) {
        const ScsiOutcome outcome = ctx.handle.execute(request);
        ok = outcome.good();
        if (!ok) {
            if (lastError != nullptr) *lastError = ErrorCodeOf(outcome);
            ctx.clock.sleepMs(kRetryWaitMs);
        } else if (waitAfterSuccess) {
            ctx.clock.sleepMs(kRetryWaitMs);
        }
    }
    return ok;
}

bool sendDirect(CommandContext& ctx, PassThroughRequest& request, DataDirection direction) {
    // The status tells only whether the request was accepted for sending. A request that was sent
    // and failed still reads kRequestTaken, with the cause in lastError.
    request.status = kRequestTaken;
    request.lastError = 0;
    // Refused before anything reaches the device: an empty command block, one longer than its
    // array, or a data length without a buffer.
    if (request.cdbLength == 0 || request.cdbLength > request.cdb.size() ||
        (request.transferLength != 0 && request.buffer == nullptr)) {
        request.status = kRequestRefused;
        return false;
    }
    // Works on a copy, so the caller's block stays as it was. Byte 0 is overwritten with the
    // vendor opcode whatever the caller put there.
    std::array<std::uint8_t, 16> cdb{};
    std::copy_n(request.cdb.begin(), request.cdbLength, cdb.begin());
    cdb[kCdbOpcode] = kVendorOpcode;

    ScsiRequest scsi;
    scsi.cdb = std::span<const std::uint8_t>(cdb.data(), request.cdbLength);
    if (request.transferLength != 0) scsi.data = std::span<std::uint8_t>(request.buffer, request.transferLength);
    scsi.direction = request.transferLength != 0 ? direction : DataDirection::None;
    scsi.timeoutSeconds = kDirectTimeoutS;
    // A successful read is followed by the wait, a successful write is not. The test uses the
    // function's own direction, so SendDataIn waits even when no data is moved.
    return runAttempts(ctx, scsi, kDirectAttempts, direction == DataDirection::FromDevice, &request.lastError);
}

PassThroughRequest vendorRequest(const VendorCommand& command, std::uint8_t* buffer, std::uint32_t length) {
    PassThroughRequest request;
    request.cdbLength = static_cast<std::uint8_t>(command.bytes.size());
    request.cdb = command.bytes;
    request.transferLength = length;
    request.buffer = length != 0 ? buffer : nullptr;
    return request;
}

// Bytes a chunked transfer of lengthBytes moves: whole sectors.
std::uint64_t roundedLength(std::uint32_t lengthBytes) {
    // The sum is made in 64 bits, since a length near the 32-bit limit would wrap when rounded up.
    // One byte gives one sector, zero gives zero.
    return (std::uint64_t{lengthBytes} + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
}

// The chunk loop shared by both directions. The platform only reads the
// buffer of a host-to-device transfer, so a write hands its constant data on
// through the same mutable view.
bool transferChunks(CommandContext& ctx, std::uint8_t* buffer, std::size_t bufferSize, std::uint32_t startSector,
                    std::uint32_t lengthBytes, std::uint8_t commandSet, std::uint8_t areaSelector, bool read) {
    // The check uses the rounded length because the last command moves whole sectors, even if
    // lengthBytes ends inside one.
    if (bufferSize < roundedLength(lengthBytes)) return false;
    std::uint32_t remaining = lengthBytes;
    std::uint32_t address = startSector;
    std::size_t position = 0;
    // The body runs at least once: a length of 0 sends a single command with count 0 and no data.
    do {
        std::uint16_t count;
        if (remaining >= kChunkBytes) {
            count = kSectorsPerChunk;
            remaining -= kChunkBytes;
        } else {
            // The remainder is below one chunk here; a partial sector counts as a full one.
            count = static_cast<std::uint16_t>((remaining + kSectorBytes - 1) / kSectorBytes);
            remaining = 0;
        }
        const auto command = VendorCommand::make(commandSet, read ? kOpReadSectors : kOpWriteSectors, areaSelector,
                                                 address, count, 0, ctx.config.vendorSignature);
        auto request = vendorRequest(command, buffer + position, std::uint32_t{count} * kSectorBytes);
        const bool ok = read ? SendDataIn(ctx, request) : SendDataOut(ctx, request);
        // Chunks already moved stay moved: after a failed write the earlier sectors are on the
        // device, and the caller learns only that the whole did not succeed.
        if (!ok) return false;
        // Steps by a full chunk even after a shorter one, but a shorter one is the last and ends
        // the loop.
        address += kSectorsPerChunk;
        position += kChunkBytes;
    } while (remaining > 0);
    return true;
}

}  // namespace

// Folds an outcome into one number in which 0 means success. Both status categories keep the SCSI
// status in the low bits, so a check condition with status 0x02 gives kErrorScsiStatusBase | 0x02.
// An operating-system failure that brings no code is reported as kErrorUnknownOs, because a plain
// 0 would read as success.
std::uint32_t ErrorCodeOf(const ScsiOutcome& outcome) {
    switch (outcome.category) {
        case ResultCategory::Good: return 0;
        case ResultCategory::Status:
        case ResultCategory::CheckCondition: return kErrorScsiStatusBase | outcome.scsiStatus;
        case ResultCategory::Transport: return kErrorTransport;
        case ResultCategory::OsError: return outcome.osError != 0 ? outcome.osError : kErrorUnknownOs;
    }
    // Reached only by a category value outside the cases above.
    return kErrorUnknownOs;
}

// Lays the arguments out at the fixed offsets. The numbers are big-endian: address 0x00012345 is
// stored as 00 01 23 45 in bytes 4 to 7. What count measures depends on the operation: sectors for
// the sector transfers, bytes for the flash status.
VendorCommand VendorCommand::make(std::uint8_t commandSet, std::uint8_t operation, std::uint8_t selector,
                                  std::uint32_t address, std::uint16_t count, std::uint8_t parameter,
                                  const Tag4& signature) {
    VendorCommand c;
    std::span<std::uint8_t> b(c.bytes);
    b[kCdbOpcode] = kVendorOpcode;
    b[kCdbCommandSet] = commandSet;
    b[kCdbOperation] = operation;
    b[kCdbSelector] = selector;
    put_be32(b, kCdbAddress, address);
    put_be16(b, kCdbCount, count);
    b[kCdbParameter] = parameter;
    std::copy(signature.begin(), signature.end(), b.begin() + kCdbSignature);
    return c;
}

bool SendDataIn(CommandContext& ctx, PassThroughRequest& request) {
    return sendDirect(ctx, request, DataDirection::FromDevice);
}

bool SendDataOut(CommandContext& ctx, PassThroughRequest& request) {
    return sendDirect(ctx, request, DataDirection::ToDevice);
}

// For small commands that should fail quickly. The error code of a failed attempt is not kept, and
// without data the direction is None whatever the caller passed.
bool SendShortCommand(CommandContext& ctx, const VendorCommand& command, DataDirection direction,
                      std::span<std::uint8_t> data) {
    ScsiRequest scsi;
    scsi.cdb = command.bytes;
    scsi.data = data;
    scsi.direction = data.empty() ? DataDirection::None : direction;
    scsi.timeoutSeconds = kShortTimeoutS;
    return runAttempts(ctx, scsi, kShortAttempts, false, nullptr);
}

// startSector counts sectors but lengthBytes counts bytes. The buffer must hold the length rounded
// up to whole sectors, or nothing is sent and the result is false.
bool ReadSectors(CommandContext& ctx, std::span<std::uint8_t> buffer, std::uint32_t startSector,
                 std::uint32_t lengthBytes, std::uint8_t commandSet, std::uint8_t areaSelector) {
    return transferChunks(ctx, buffer.data(), buffer.size(), startSector, lengthBytes, commandSet, areaSelector, true);
}

bool WriteSectors(CommandContext& ctx, std::span<const std::uint8_t> buffer, std::uint32_t startSector,
                  std::uint32_t lengthBytes, std::uint8_t commandSet, std::uint8_t areaSelector) {
    return transferChunks(ctx, const_cast<std::uint8_t*>(buffer.data()), buffer.size(), startSector, lengthBytes,
                          commandSet, areaSelector, false);
}

namespace {

// One READ(10) or WRITE(10) of count sectors at lba over data.
bool transferBlocks(CommandContext& ctx, std::uint8_t opcode, std::uint8_t* data, std::size_t size, std::uint32_t lba,
                    std::uint16_t count, DataDirection direction) {
    // Widened before multiplying, as count can be as high as 65535 sectors.
    const std::size_t length = std::size_t{count} * kSectorBytes;
    // A buffer that is too short is refused before any command is sent; in a longer one only the
    // first length bytes are used.
    if (size < length) return false;
    std::array<std::uint8_t, kWrite10Size> cdb{};
    cdb[0] = opcode;
    put_be32(cdb, kWrite10Lba, lba);
    put_be16(cdb, kWrite10Count, count);

    ScsiRequest scsi;
    scsi.cdb = cdb;
    scsi.data = std::span<std::uint8_t>(data, length);
    scsi.direction = length != 0 ? direction : DataDirection::None;
    scsi.timeoutSeconds = kWriteBlocksTimeoutS;
    return runAttempts(ctx, scsi, kWriteBlocksAttempts, false, nullptr);
}

}  // namespace

bool WriteBlocks(CommandContext& ctx, std::span<const std::uint8_t> buffer, std::uint32_t lba, std::uint16_t count) {
    // The platform only reads the buffer of a host-to-device transfer.
    return transferBlocks(ctx, kWrite10, const_cast<std::uint8_t*>(buffer.data()), buffer.size(), lba, count,
                          DataDirection::ToDevice);
}

bool ReadBlocks(CommandContext& ctx, std::span<std::uint8_t> buffer, std::uint32_t lba, std::uint16_t count) {
    return transferBlocks(ctx, kRead10, buffer.data(), buffer.size(), lba, count, DataDirection::FromDevice);
}

// Returns the number of blocks, or nothing when the command fails or the reply cannot be used.
std::optional<std::uint32_t> ReadUnitCapacity(CommandContext& ctx) {
    std::array<std::uint8_t, kReadCapacity10Size> cdb{};
    cdb[0] = kReadCapacity10;
    std::array<std::uint8_t, kReadCapacity10Reply> reply{};
    ScsiRequest scsi;
    scsi.cdb = cdb;
    scsi.data = reply;
    scsi.direction = DataDirection::FromDevice;
    scsi.timeoutSeconds = kShortTimeoutS;
    if (!runAttempts(ctx, scsi, kShortAttempts, false, nullptr)) return std::nullopt;
    const std::uint32_t last = get_be32(reply, 0);
    const std::uint32_t blockBytes = get_be32(reply, 4);
    // A last address of 0xFFFFFFFF is how a unit says that its size does not fit this command, and
    // adding 1 would wrap it to 0. Another block size is refused because the callers count in
    // sectors of kSectorBytes. A last address of 2047 gives 2048 blocks.
    if (blockBytes != kSectorBytes || last == 0xFFFFFFFFu) return std::nullopt;
    // A unit of 0 blocks answers a last address of 0, like a unit of one block;
    // an area is never one block long, so 0 reads as empty.
    return last == 0 ? 0 : last + 1;
}

// Address and count stay 0, which asks for the whole unit and not for a range.
bool SynchronizeUnitCache(CommandContext& ctx) {
    std::array<std::uint8_t, kSynchronizeCache10Size> cdb{};
    cdb[0] = kSynchronizeCache10;
    ScsiRequest scsi;
    scsi.cdb = cdb;
    scsi.direction = DataDirection::None;
    scsi.timeoutSeconds = kShortTimeoutS;
    return runAttempts(ctx, scsi, kShortAttempts, false, nullptr);
}

bool VendorInquiry(CommandContext& ctx, std::span<std::uint8_t> destination, std::uint16_t replyLength) {
    // The reply lands in a zero-filled data area of its own, so a device that
    // writes nothing leaves zeros and the check below sees them.
    std::vector<std::uint8_t> area(kInquiryDataArea, 0);
    // The count in the command block is fixed; replyLength sets only how many bytes the transfer
    // may bring back.
    const auto command = VendorCommand::make(0, 0, 0, 0, kInquiryCount, 0, ctx.config.inquirySignature);

    ScsiRequest scsi;
    scsi.cdb = command.bytes;
    scsi.data = std::span<std::uint8_t>(area.data(), replyLength);
    scsi.direction = replyLength != 0 ? DataDirection::FromDevice : DataDirection::None;
    scsi.timeoutSeconds = kInquiryTimeoutS;
    // Retried like the other fixed-size commands: one glitch must not hide a plugged drive.
    for (int attempt = 0; attempt < kShortAttempts; ++attempt) {
        // Cleared again before each try, so that bytes left by a failed attempt cannot pass for
        // the answer of the next.
        std::fill(area.begin(), area.end(), std::uint8_t{0});
        // An answer needs good status and at least one nonzero byte among the first four.
        const bool answered = ctx.handle.execute(scsi).good() &&
                              !std::all_of(area.begin(), area.begin() + 4, [](std::uint8_t b) { return b == 0; });
        if (answered) {
            // The destination is written only here, on success, and never beyond its own size.
            // After a failure it still holds what the caller had in it, which lets discovery read
            // a zero byte in a slot as no reply.
            std::copy_n(area.begin(), std::min<std::size_t>(replyLength, destination.size()), destination.begin());
            return true;
        }
        ctx.clock.sleepMs(kRetryWaitMs);
    }
    return false;
}

bool ReadDeviceInfo(CommandContext& ctx, std::span<std::uint8_t, 16> destination, std::uint8_t commandSet) {
    const auto command = VendorCommand::make(commandSet, kOpReadDeviceInfo, 0, 0, 0, 0, ctx.config.vendorSignature);
    // The reply goes straight into destination and the result is dropped, so a caller cannot learn
    // of a failure from the return value.
    SendShortCommand(ctx, command, DataDirection::FromDevice, destination);
    return true;  // the reply is used as the device left it
}

// Takes the direct path and its 20 attempts, not the short one, and so also waits 100 ms after
// success. The count field carries 4, the reply size in bytes.
bool ReadFlashStatus(CommandContext& ctx, std::span<std::uint8_t, 4> destination, std::uint8_t flashStatusSet) {
    const auto command =
        VendorCommand::make(flashStatusSet, kOpReadFlashStatus, 0, 0, static_cast<std::uint16_t>(destination.size()), 0,
                            ctx.config.flashStatusSignature);
    // The request is local, so its status and error code end with this call and only success or
    // failure is passed on.
    auto request = vendorRequest(command, destination.data(), static_cast<std::uint32_t>(destination.size()));
    return SendDataIn(ctx, request);
}

}  // namespace qv
