#pragma once
// SCSI pass-through on Windows (IOCTL_SCSI_PASS_THROUGH_DIRECT) as pure
// pieces, so both can be checked without a device: building the request
// record, and reading the finished record into an outcome classified as on
// Linux (GOOD only when the call and the device both succeed; CHECK CONDITION
// with its sense data; any other status; a failed call with its error code).
#include <windows.h>
#include <ntddscsi.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/PassThrough.h"

namespace qv::win {

inline constexpr std::uint8_t kScsiStatusGood = 0x00;
inline constexpr std::uint8_t kScsiStatusCheckCondition = 0x02;
inline constexpr std::size_t kSenseBytes = 32;

// The record handed to DeviceIoControl: the header, then room for the sense data.
struct PassThroughRecord {
    SCSI_PASS_THROUGH_DIRECT header;
    ULONG filler;  // keeps the sense area aligned
    std::array<UCHAR, kSenseBytes> sense;
};

// Fills `record` for one request whose data moves through `buffer` (the
// caller's data, or a bounce buffer of the same size). False, leaving the
// record zeroed, for a malformed request: a CDB of 0 or more than 16 bytes,
// data without a direction, a direction without data, or a buffer of
// another size than the transfer.
bool buildPassThrough(const ScsiRequest& request, std::span<std::uint8_t> buffer, PassThroughRecord& record);

// The outcome of one DeviceIoControl call: `callSucceeded` and `lastError`
// as the call left them, `record` as it came back.
ScsiOutcome classifyPassThrough(bool callSucceeded, std::uint32_t lastError, const PassThroughRecord& record);

}  // namespace qv::win
