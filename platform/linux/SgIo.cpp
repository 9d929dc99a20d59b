/*
 * Turns a ScsiRequest into the header of one SG_IO call and sorts the finished header into a
 * ScsiOutcome. buildSgIoHeader runs before the call and classifySgIoResult after it, on the same
 * header, whose sense pointer must still be valid because the sense bytes are copied out there.
 * Neither function issues the call or keeps state.
 */
#include "platform/linux/SgIo.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qv::linuxsg {

namespace {

constexpr std::uint32_t kMaxTimeoutSeconds = std::numeric_limits<unsigned int>::max() / 1000U;

int sgDirection(DataDirection direction) {
    switch (direction) {
        case DataDirection::FromDevice: return SG_DXFER_FROM_DEV;
        case DataDirection::ToDevice: return SG_DXFER_TO_DEV;
        case DataDirection::None: break;
    }
    return SG_DXFER_NONE;
}

}  // namespace

bool buildSgIoHeader(const ScsiRequest& request, std::span<std::uint8_t> sense, sg_io_hdr_t& header) {
    std::memset(&header, 0, sizeof header);
    // The header is cleared before this first check, so a refused request leaves no stale pointers
    // in it.
    if (request.cdb.empty() || request.cdb.size() > 16) return false;
    const bool hasData = !request.data.empty();
    if (hasData != (request.direction != DataDirection::None)) return false;
    if (request.data.size() > std::numeric_limits<unsigned int>::max()) return false;

    header.interface_id = 'S';
    header.dxfer_direction = sgDirection(request.direction);
    header.cmd_len = static_cast<unsigned char>(request.cdb.size());
    // The kernel only reads the CDB; the field is not const in its header.
    header.cmdp = const_cast<unsigned char*>(request.cdb.data());
    header.dxfer_len = static_cast<unsigned int>(request.data.size());
    header.dxferp = hasData ? request.data.data() : nullptr;
    header.mx_sb_len = static_cast<unsigned char>(std::min<std::size_t>(sense.size(), 255));
    header.sbp = sense.empty() ? nullptr : sense.data();
    // The field is in milliseconds. The cap of 4294967 seconds gives 4294967000, which still fits
    // 32 bits; one second more would wrap to a short timeout.
    header.timeout = std::min(request.timeoutSeconds, kMaxTimeoutSeconds) * 1000U;
    return true;
}

ScsiOutcome classifySgIoResult(const sg_io_hdr_t& header) {
    ScsiOutcome out{};
    out.scsiStatus = header.status;
    // Bounded by what was written, by the room offered and by the outcome's own array, so the copy
    // overruns neither buffer.
    const std::size_t senseLength =
        header.sbp == nullptr ? 0 : std::min<std::size_t>({header.sb_len_wr, header.mx_sb_len, out.sense.size()});
    out.senseLength = static_cast<std::uint8_t>(senseLength);
    if (senseLength > 0) std::memcpy(out.sense.data(), header.sbp, senseLength);

    const std::uint16_t driver = header.driver_status & 0x0F;  // the suggestion bits above are not errors
    // Transport is tested first, since a status byte of 0 means nothing when the host adapter
    // failed.
    if (header.host_status != kHostOk || (driver != kDriverOk && driver != kDriverSense)) {
        out.category = ResultCategory::Transport;
    } else if (header.status == kStatusGood && driver == kDriverOk) {
        out.category = ResultCategory::Good;
    } else if (header.status == kStatusCheckCondition || driver == kDriverSense) {
        out.category = ResultCategory::CheckCondition;
    } else {
        out.category = ResultCategory::Status;
    }
    return out;
}

}  // namespace qv::linuxsg
