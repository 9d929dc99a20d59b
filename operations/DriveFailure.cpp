/*
 * Turns what the transport or the system reported about a failed call into a DeviceFault, and puts
 * fault codes and failure kinds into text. DriveFailure::device asks unitWentAway about such a
 * fault, so the category and osError set here decide between DriveGone and DeviceError.
 */
#include "operations/DriveFailure.h"

#include <algorithm>
#include <cerrno>

namespace qv {

DeviceFault faultOf(std::span<const std::uint8_t> cdb, const ScsiOutcome& outcome) {
    DeviceFault fault;
    fault.opcode = cdb.empty() ? 0 : cdb[0];
    // Kept only for a vendor block of at least three bytes; a ten-byte 0x2A command leaves 0.
    fault.operation = cdb.size() > 2 && fault.opcode == 0xFC ? cdb[2] : 0;
    fault.category = outcome.category;
    fault.scsiStatus = outcome.scsiStatus;
    fault.osError = outcome.osError;
    // Capped at the buffer's size, so the length tests below also keep the indexing in bounds.
    const std::size_t length = std::min<std::size_t>(outcome.senseLength, outcome.sense.size());
    const auto& sense = outcome.sense;
    // The top bit is not part of the response code: 0xF0 masks to 0x70 and is read as fixed
    // format.
    const std::uint8_t code = length > 0 ? sense[0] & 0x7F : 0;
    // Byte 13 is the last one read, hence 14 bytes; shorter data leaves all three sense fields 0.
    if ((code == 0x70 || code == 0x71) && length >= 14) {  // fixed format
        fault.senseKey = sense[2] & 0x0F;
        fault.asc = sense[12];
        fault.ascq = sense[13];
    } else if ((code == 0x72 || code == 0x73) && length >= 4) {  // descriptor format
        fault.senseKey = sense[1] & 0x0F;
        fault.asc = sense[2];
        fault.ascq = sense[3];
    }
    return fault;
}

DeviceFault systemFault(std::uint32_t osError) {
    DeviceFault fault;
    fault.category = ResultCategory::OsError;
    fault.osError = osError;
    return fault;
}

std::string hexByte(unsigned value) {
    // Only the low eight bits are shown: 5 gives "0x05", and 0x1FC gives "0xFC".
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[(value >> 4) & 0xFu] + kDigits[value & 0xFu];
}

std::string commandCode(const DeviceFault& fault) {
    std::string code = hexByte(fault.opcode);
    if (fault.opcode == 0xFC) code += "/" + hexByte(fault.operation);
    return code;
}

bool unitWentAway(const DeviceFault& fault) {
    // An osError under another category is ignored, so a command that failed in such a way never
    // counts as a removal.
    if (fault.category != ResultCategory::OsError) return false;
#ifdef _WIN32
    constexpr std::uint32_t kNoSuchDevice = 433;         // ERROR_NO_SUCH_DEVICE
    constexpr std::uint32_t kDeviceNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED
    constexpr std::uint32_t kDeviceRemoved = 1617;       // ERROR_DEVICE_REMOVED
    return fault.osError == kNoSuchDevice || fault.osError == kDeviceNotConnected || fault.osError == kDeviceRemoved;
#else
    return fault.osError == ENODEV || fault.osError == ENXIO;
#endif
}

const char* failureName(Failure kind) {
    switch (kind) {
        case Failure::NoDrive: return "no drive";
        case Failure::DriveGone: return "drive gone";
        case Failure::DeviceError: return "device error";
        case Failure::DriveInUse: return "drive in use";
        case Failure::VolumeInUse: return "volume in use";
        case Failure::NeedsSetup: return "needs setup";
        case Failure::NoProtectedArea: return "no protected area";
        case Failure::NoPassword: return "no password";
        case Failure::WrongPassword: return "wrong password";
        case Failure::AttemptsExhausted: return "attempts exhausted";
        case Failure::EntryRefused: return "entry refused";
        case Failure::Cancelled: return "cancelled";
        case Failure::TooSmall: return "too small";
        case Failure::SizeRefused: return "size refused";
    }
    return "device error";
}

}  // namespace qv
