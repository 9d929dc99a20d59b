/*
 * Builds the record for a SCSI pass-through call and interprets it once the call is over; the call
 * itself is the caller's job. The same record has to serve both steps, because the status and
 * sense data are written back into it. Neither function keeps any state.
 */
#include "platform/windows/ScsiPassThrough.h"

#include <algorithm>
#include <cstring>

namespace qv::win {

namespace {

// The target the pass-through header names; the storage stack puts the unit's
// own address in its place for a volume or disk handle.
constexpr UCHAR kTargetId = 1;

UCHAR directionCode(DataDirection direction) {
    switch (direction) {
        case DataDirection::FromDevice: return SCSI_IOCTL_DATA_IN;
        case DataDirection::ToDevice: return SCSI_IOCTL_DATA_OUT;
        case DataDirection::None: break;
    }
    return SCSI_IOCTL_DATA_UNSPECIFIED;
}

}  // namespace

bool buildPassThrough(const ScsiRequest& request, std::span<std::uint8_t> buffer, PassThroughRecord& record) {
    std::memset(&record, 0, sizeof record);
    if (request.cdb.empty() || request.cdb.size() > sizeof record.header.Cdb) return false;
    const bool hasData = !request.data.empty();
    // Data and direction must come together: a transfer with direction None is refused, and so is
    // FromDevice with no data.
    if (hasData != (request.direction != DataDirection::None)) return false;
    if (buffer.size() != request.data.size() || request.data.size() > 0xFFFFFFFFu) return false;

    SCSI_PASS_THROUGH_DIRECT& h = record.header;
    h.Length = sizeof h;
    h.TargetId = kTargetId;
    h.CdbLength = static_cast<UCHAR>(request.cdb.size());
    h.SenseInfoLength = static_cast<UCHAR>(record.sense.size());
    // The offset counts from the start of the record, where the header lies, so header and sense
    // area must stay in one block.
    h.SenseInfoOffset = static_cast<ULONG>(offsetof(PassThroughRecord, sense));
    h.DataIn = directionCode(request.direction);
    h.DataTransferLength = static_cast<ULONG>(request.data.size());
    h.TimeOutValue = request.timeoutSeconds;
    // The record holds only the address of the data, so the buffer must outlive the call.
    h.DataBuffer = hasData ? buffer.data() : nullptr;
    std::copy(request.cdb.begin(), request.cdb.end(), h.Cdb);
    return true;
}

ScsiOutcome classifyPassThrough(bool callSucceeded, std::uint32_t lastError, const PassThroughRecord& record) {
    // Settled before the status is read: the record starts zeroed and 0 is GOOD, so an untouched
    // record would pass for success.
    if (!callSucceeded) return ScsiOutcome::failedCall(lastError);
    ScsiOutcome out{};
    out.scsiStatus = record.header.ScsiStatus;
    // The reported length is capped at the 32 bytes the record has: 18 stays 18, 40 becomes 32.
    const std::size_t senseLength = std::min<std::size_t>(record.header.SenseInfoLength, record.sense.size());
    if (out.scsiStatus == kScsiStatusGood) {
        out.category = ResultCategory::Good;
    } else if (out.scsiStatus == kScsiStatusCheckCondition) {
        out.category = ResultCategory::CheckCondition;
        out.senseLength = static_cast<std::uint8_t>(senseLength);
        std::copy_n(record.sense.begin(), senseLength, out.sense.begin());
    } else {
        out.category = ResultCategory::Status;
    }
    return out;
}

}  // namespace qv::win
