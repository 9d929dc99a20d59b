#pragma once
// The SG_IO request header and the reading of its result, as pure functions
// so both can be checked without a device.
#include <scsi/sg.h>

#include <cstdint>
#include <span>

#include "platform/PassThrough.h"

namespace qv::linuxsg {

// Host and driver codes of the SCSI mid-layer that matter here.
inline constexpr std::uint16_t kHostOk = 0x00;
inline constexpr std::uint16_t kDriverOk = 0x00;
inline constexpr std::uint16_t kDriverSense = 0x08;  // sense data was collected; not a failure by itself
inline constexpr std::uint8_t kStatusGood = 0x00;
inline constexpr std::uint8_t kStatusCheckCondition = 0x02;

// Fills an sg_io_hdr for one request. The header points at the request's CDB,
// its data buffer and the given sense buffer; they must outlive the call.
// Returns false (and leaves the header zeroed) when the request is malformed:
// a CDB of 0 or more than 16 bytes, data without a direction or a direction
// without data.
bool buildSgIoHeader(const ScsiRequest& request, std::span<std::uint8_t> sense, sg_io_hdr_t& header);

// Reads a finished header into an outcome: GOOD only when the device,
// the host adapter and the driver all report success.
ScsiOutcome classifySgIoResult(const sg_io_hdr_t& header);

}  // namespace qv::linuxsg
