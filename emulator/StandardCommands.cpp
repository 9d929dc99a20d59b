// The standard SCSI commands of the controller: what a host's storage stack
// sends to a disk on its own (inquiry, readiness, sense, capacity, mode pages,
// medium removal, cache flush, start and stop) and the block reads and writes.
#include <algorithm>
#include <array>
#include <vector>

#include "emulator/Controller.h"
#include "emulator/Identity.h"
#include "emulator/TransferShape.h"
#include "util/Bytes.h"

namespace qv::emu {
namespace {
constexpr std::uint8_t kLocked = 0;
constexpr std::size_t kFixedSenseBytes = 18;

// Mode pages: only the caching page is offered, with the write cache off
// (every write reaches the medium before its status).
constexpr std::uint8_t kCachingPage = 0x08;
constexpr std::uint8_t kAllPages = 0x3F;
constexpr std::uint8_t kAllSubpages = 0xFF;
constexpr std::size_t kCachingPageBytes = 20;

// The mode parameter list: header (4 bytes for MODE SENSE(6), 8 for the
// 10-byte form), no block descriptor, then the caching page. Its bits read 0
// as current, default and changeable values alike: nothing can be changed.
std::vector<std::uint8_t> modeParameters(bool tenByte) {
    const std::size_t header = tenByte ? 8 : 4;
    std::vector<std::uint8_t> out(header + kCachingPageBytes, 0);
    if (tenByte)
        put_be16(out, 0, static_cast<std::uint16_t>(out.size() - 2));
    else
        out[0] = static_cast<std::uint8_t>(out.size() - 1);
    // Medium type 0, device-specific parameter 0 (not write-protected).
    out[header] = kCachingPage;
    out[header + 1] = static_cast<std::uint8_t>(kCachingPageBytes - 2);
    return out;
}
}  // namespace

bool Controller::unitReady(Unit unit) const {
    if (unit == Unit::Free) return true;
    return state_.kind == DriveKind::Supported && state_.lockState != kLocked && state_.protectedArea.size != 0;
}

ScsiOutcome Controller::sendReply(const ScsiRequest& r, std::span<const std::uint8_t> bytes, std::size_t allocation) {
    const std::size_t sends = std::min(bytes.size(), allocation);
    if (sends == 0) return ScsiOutcome::ok();
    if (r.direction != DataDirection::FromDevice || r.data.size() < sends)
        return refusePhase("transfer shorter than the reply");
    std::fill(r.data.begin(), r.data.end(), std::uint8_t{0});
    std::copy_n(bytes.begin(), sends, r.data.begin());
    transferred_ = sends;
    return ScsiOutcome::ok();
}

ScsiOutcome Controller::standard(Unit unit, const ScsiRequest& r, Operation op) {
    const auto cdb = r.cdb;
    const std::size_t minimum = op == Operation::TestUnitReady || op == Operation::RequestSense ||
                                        op == Operation::Inquiry || op == Operation::StartStopUnit ||
                                        op == Operation::PreventAllowRemoval ||
                                        (op == Operation::ModeSense && cdb[0] == 0x1A)
                                    ? 6
                                    : 10;
    if (op != Operation::Unknown && cdb.size() < minimum) return refuse(kInvalidField, "short command block");
    switch (op) {
        case Operation::TestUnitReady:
            return unitReady(unit) ? ScsiOutcome::ok() : refuse(kMediumNotPresent, "unit locked");
        case Operation::Inquiry:
            if ((cdb[1] & 0x01) != 0 || cdb[2] != 0) return refuse(kInvalidField, "no vital product data pages");
            return sendReply(r, standardInquiryReply(state_, unit), get_be16(cdb, 3));
        case Operation::RequestSense: return requestSense(unit, r);
        case Operation::ModeSense: return modeSense(r, cdb[0] == 0x5A);
        case Operation::ReadCapacity10: {
            if (!unitReady(unit)) return refuse(kMediumNotPresent, "unit locked");
            const AreaRange area = unit == Unit::Secured ? state_.protectedArea : state_.freeArea;
            std::array<std::uint8_t, 8> bytes{};
            put_be32(bytes, 0, area.size == 0 ? 0 : area.size - 1);
            put_be32(bytes, 4, 512);
            return sendReply(r, bytes, bytes.size());
        }
        case Operation::PreventAllowRemoval:
        case Operation::StartStopUnit:
            // The medium of a unit comes and goes with the lock state only.
            return ScsiOutcome::ok();
        case Operation::SynchronizeCache: return synchronizeCache(unit, r);
        case Operation::Read10:
        case Operation::Write10: return blockTransfer(unit, r, op == Operation::Write10);
        default: return refuse(kInvalidOpcode, "unknown command");
    }
}

ScsiOutcome Controller::requestSense(Unit unit, const ScsiRequest& r) {
    StoredSense& kept = state_.sense[static_cast<std::size_t>(unit)];
    SenseCode code{kept.key, kept.asc, kept.ascq};
    // Without a refusal to report, a unit that cannot serve reports why.
    if (code.key == 0 && code.asc == 0 && !unitReady(unit)) code = kMediumNotPresent;
    kept = StoredSense{};
    const ScsiOutcome fixed = checkCondition(code);
    return sendReply(r, std::span(fixed.sense).first(kFixedSenseBytes), r.cdb[4]);
}

ScsiOutcome Controller::modeSense(const ScsiRequest& r, bool tenByte) {
    const auto cdb = r.cdb;
    const std::uint8_t pageControl = cdb[2] >> 6;
    const std::uint8_t page = cdb[2] & 0x3F;
    const std::uint8_t subpage = cdb[3];
    if (pageControl == 3) return refuse(kSavingNotSupported, "no saved mode values");
    const bool offered =
        (page == kCachingPage && subpage == 0) || (page == kAllPages && (subpage == 0 || subpage == kAllSubpages));
    if (!offered) return refuse(kInvalidField, "mode page not offered");
    const std::vector<std::uint8_t> parameters = modeParameters(tenByte);
    return sendReply(r, parameters, tenByte ? get_be16(cdb, 7) : cdb[4]);
}

ScsiOutcome Controller::synchronizeCache(Unit unit, const ScsiRequest& r) {
    if (!unitReady(unit)) return refuse(kMediumNotPresent, "unit locked");
    const AreaRange area = unit == Unit::Secured ? state_.protectedArea : state_.freeArea;
    const std::uint32_t lba = get_be32(r.cdb, 2);
    const std::uint32_t count = get_be16(r.cdb, 7);
    if (std::uint64_t{lba} + count > area.size) return refuse(kOutOfRange, "outside the unit");
    return ScsiOutcome::ok();  // writes reach the medium at once; nothing is held back
}

ScsiOutcome Controller::blockTransfer(Unit unit, const ScsiRequest& r, bool write) {
    const auto cdb = r.cdb;
    if (!unitReady(unit)) return refuse(kMediumNotPresent, "unit locked");
    const AreaRange area = unit == Unit::Secured ? state_.protectedArea : state_.freeArea;
    const std::uint32_t lba = get_be32(cdb, 2);
    const std::uint32_t count = get_be16(cdb, 7);
    const std::size_t bytes = std::size_t{count} * 512;
    const bool shapeOk = count == 0 ? noData(r) : (write ? dataOut(r, bytes) : dataIn(r, bytes, bytes));
    if (!shapeOk) return refusePhase("count and transfer length differ");
    if (std::uint64_t{lba} + count > area.size) return refuse(kOutOfRange, "outside the unit");
    if (count == 0) return ScsiOutcome::ok();
    const std::uint64_t at = std::uint64_t{area.start} + lba;
    const bool done = write ? medium_.write(at, r.data) : medium_.read(at, r.data);
    if (!done) return refuse(kMediumError, "medium I/O failed");
    transferred_ = bytes;
    return ScsiOutcome::ok();
}

}  // namespace qv::emu
