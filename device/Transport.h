#pragma once
// The pass-through transport and the 16-byte vendor command frame, with the
// retry and wait policy of the drive protocol. A command the device answers
// with a status other than GOOD, or that the host adapter or driver fails,
// counts as a failed attempt.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "device/CommandContext.h"

namespace qv {

inline constexpr std::uint8_t kVendorOpcode = 0xFC;
inline constexpr std::uint32_t kChunkBytes = 65536;  // 128 sectors, the largest transfer handed down
inline constexpr std::uint32_t kSectorBytes = 512;

// lastError of a failed attempt: the operating system's error code, or one of
// these when the call went through but the command failed. Both lie far above
// any errno value.
inline constexpr std::uint32_t kErrorScsiStatusBase = 0x10000;  // | the SCSI status byte (e.g. 0x10002 CHECK CONDITION)
inline constexpr std::uint32_t kErrorTransport = 0x20000;       // the host adapter or the driver failed it
inline constexpr std::uint32_t kErrorUnknownOs = 0x20001;       // the call failed without an error code

// Maps one outcome to lastError: 0 for GOOD, otherwise nonzero as above.
std::uint32_t ErrorCodeOf(const ScsiOutcome& outcome);

// Request status values.
inline constexpr std::uint8_t kRequestTaken = 0;
inline constexpr std::uint8_t kRequestRefused = 4;

// The program's record for one pass-through command; zero-filled before use.
struct PassThroughRequest {
    std::uint8_t cdbLength = 0;        // 1..16
    std::uint8_t status = 0;           // 0 taken, 4 refused before sending
    std::uint32_t lastError = 0;       // error code of the last failed attempt
    std::uint32_t transferLength = 0;  // bytes to move
    std::uint8_t* buffer = nullptr;    // may be null only when transferLength is 0
    std::array<std::uint8_t, 16> cdb{};
};

// The 16-byte vendor command block (multi-byte fields big-endian).
struct VendorCommand {
    std::array<std::uint8_t, 16> bytes{};

    // byte 0 0xFC, 1 command set, 2 operation, 3 selector/mode, 4-7 address,
    // 8-9 count, 10 parameter, 11 zero, 12-15 signature.
    static VendorCommand make(std::uint8_t commandSet, std::uint8_t operation, std::uint8_t selector,
                              std::uint32_t address, std::uint16_t count, std::uint8_t parameter,
                              const Tag4& signature);
};

// Direct paths: 20 attempts, 10 s time-out, 100 ms wait after a failed attempt;
// SendDataIn also waits 100 ms after the successful one.
bool SendDataIn(CommandContext& ctx, PassThroughRequest& request);
bool SendDataOut(CommandContext& ctx, PassThroughRequest& request);

// Short-command path: CDB of 16 bytes, 2 attempts, 3 s time-out, 100 ms wait after a failure.
bool SendShortCommand(CommandContext& ctx, const VendorCommand& command, DataDirection direction,
                      std::span<std::uint8_t> data);

// Chunked sector transfers. The buffer must hold the length rounded up to whole
// sectors; a shorter buffer fails at once and nothing is sent.
bool ReadSectors(CommandContext& ctx, std::span<std::uint8_t> buffer, std::uint32_t startSector,
                 std::uint32_t lengthBytes, std::uint8_t commandSet, std::uint8_t areaSelector);
bool WriteSectors(CommandContext& ctx, std::span<const std::uint8_t> buffer, std::uint32_t startSector,
                  std::uint32_t lengthBytes, std::uint8_t commandSet, std::uint8_t areaSelector);

// Standard SCSI WRITE(10) of count sectors at lba (20 attempts, 9 s time-out);
// fails at once when the buffer holds fewer than count x 512 bytes.
bool WriteBlocks(CommandContext& ctx, std::span<const std::uint8_t> buffer, std::uint32_t lba, std::uint16_t count);
// Standard SCSI READ(10) of count sectors at lba, with the same attempts and
// time-out; fails at once when the buffer holds fewer than count x 512 bytes.
bool ReadBlocks(CommandContext& ctx, std::span<std::uint8_t> buffer, std::uint32_t lba, std::uint16_t count);

// Standard SCSI READ CAPACITY(10) on the unit of the handle: the number of
// 512-byte blocks it presents (2 attempts, 3 s time-out); nullopt when the unit
// does not answer (a locked Protected Area) or answers another block size.
std::optional<std::uint32_t> ReadUnitCapacity(CommandContext& ctx);
// Standard SCSI SYNCHRONIZE CACHE(10) of the whole unit (2 attempts, 3 s time-out).
bool SynchronizeUnitCache(CommandContext& ctx);

// Identification, sent without a session: the inquiry (buffered form, two
// attempts like the short path, 100 ms wait after a failed one; an attempt
// fails when the reply starts with four zero bytes), the device
// information (reports success whatever happened) and the flash status.
// VendorInquiry copies at most destination.size() of the replyLength bytes.
bool VendorInquiry(CommandContext& ctx, std::span<std::uint8_t> destination, std::uint16_t replyLength);
bool ReadDeviceInfo(CommandContext& ctx, std::span<std::uint8_t, 16> destination, std::uint8_t commandSet);
bool ReadFlashStatus(CommandContext& ctx, std::span<std::uint8_t, 4> destination, std::uint8_t flashStatusSet);

}  // namespace qv
