#include "emulator/usb/BulkOnlyTransport.h"

#include <algorithm>
#include <cerrno>

namespace qv::emu::usb {
namespace {
constexpr std::uint32_t kCommandTimeoutSeconds = 30;

CswStatus statusOf(const CommandResult& result) {
    if (result.outcome.good()) return CswStatus::Passed;
    if (result.phaseMismatch) return CswStatus::PhaseError;
    // A refusal with sense data: the host reads it with REQUEST SENSE. Any
    // other failure (an injected I/O error) is one the host can only reset.
    return result.outcome.category == ResultCategory::CheckCondition ? CswStatus::Failed : CswStatus::PhaseError;
}
}  // namespace

BulkStatus BulkOnlyTransport::bulkOut(std::span<const std::uint8_t> data) {
    if (vanished_) return BulkStatus::Unplug;
    if (stage_ == Stage::ResetNeeded) outHalted_ = true;
    if (outHalted_) return BulkStatus::Stall;
    switch (stage_) {
        case Stage::Command: return command(data);
        case Stage::DataOut: {
            const std::size_t room = cbw_.transferLength - moved_;
            if (data.size() > room) {  // more than the wrapper announced
                outHalted_ = true;
                finish(CswStatus::PhaseError, cbw_.transferLength);
                return BulkStatus::Stall;
            }
            std::copy(data.begin(), data.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(moved_));
            moved_ += data.size();
            if (moved_ == cbw_.transferLength) execute();
            return vanished_ ? BulkStatus::Unplug : BulkStatus::Done;
        }
        default:
            // The device is to send now, not to receive.
            outHalted_ = true;
            return BulkStatus::Stall;
    }
}

BulkStatus BulkOnlyTransport::command(std::span<const std::uint8_t> data) {
    const CbwParse parse = parseCommandBlockWrapper(data, maxLun_);
    if (parse.check != CbwCheck::Valid) {
        // Both endpoints stall until the host's reset recovery.
        stage_ = Stage::ResetNeeded;
        inHalted_ = outHalted_ = true;
        return BulkStatus::Done;
    }
    cbw_ = parse.cbw;
    moved_ = 0;
    available_ = 0;
    buffer_.clear();
    if (cbw_.transferLength > kMaxDataStage) {
        // Too long to hold: the data stage carries nothing and the status says so.
        finish(CswStatus::PhaseError, cbw_.transferLength);
        if (cbw_.dataIn)
            stage_ = Stage::DataIn;
        else
            outHalted_ = true;
        return BulkStatus::Done;
    }
    buffer_.assign(cbw_.transferLength, 0);
    if (cbw_.transferLength > 0 && !cbw_.dataIn) {
        stage_ = Stage::DataOut;
        return BulkStatus::Done;
    }
    execute();
    return vanished_ ? BulkStatus::Unplug : BulkStatus::Done;
}

void BulkOnlyTransport::execute() {
    const Unit unit = cbw_.lun == 0 ? Unit::Free : Unit::Secured;
    const DataDirection direction = cbw_.transferLength == 0 ? DataDirection::None
                                    : cbw_.dataIn            ? DataDirection::FromDevice
                                                             : DataDirection::ToDevice;
    const CommandResult result =
        target_.execute(unit, ScsiRequest{cbw_.command(), buffer_, direction, kCommandTimeoutSeconds});
    if (result.outcome.category == ResultCategory::OsError && result.outcome.osError == ENODEV) {
        vanished_ = true;
        return;
    }
    const std::size_t transferred = std::min<std::size_t>(result.transferred, cbw_.transferLength);
    finish(statusOf(result), static_cast<std::uint32_t>(cbw_.transferLength - transferred));
    if (direction == DataDirection::FromDevice) {
        available_ = transferred;
        moved_ = 0;
        stage_ = Stage::DataIn;
    }
}

void BulkOnlyTransport::finish(CswStatus status, std::uint32_t residue) {
    csw_ = encodeCommandStatusWrapper(cbw_.tag, residue, status);
    stage_ = Stage::Status;
}

BulkInReply BulkOnlyTransport::bulkIn(std::size_t length) {
    BulkInReply reply;
    if (vanished_) {
        reply.status = BulkStatus::Unplug;
        return reply;
    }
    if (stage_ == Stage::ResetNeeded || stage_ == Stage::Command) inHalted_ = true;
    if (inHalted_) {
        reply.status = BulkStatus::Stall;
        return reply;
    }
    if (stage_ == Stage::DataIn) {
        const std::size_t n = std::min(length, available_ - moved_);
        const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>(moved_);
        reply.data.assign(from, from + static_cast<std::ptrdiff_t>(n));
        moved_ += n;
        // A short packet, or the host's whole length, ends the data stage.
        if (n < length || moved_ == cbw_.transferLength) stage_ = Stage::Status;
        return reply;
    }
    if (stage_ == Stage::DataOut) {
        // The host ended the data stage before sending what it announced.
        finish(CswStatus::PhaseError, static_cast<std::uint32_t>(cbw_.transferLength - moved_));
    }
    reply.data.assign(csw_.begin(), csw_.begin() + static_cast<std::ptrdiff_t>(std::min(length, csw_.size())));
    stage_ = Stage::Command;
    buffer_.clear();
    return reply;
}

void BulkOnlyTransport::reset() {
    stage_ = Stage::Command;
    buffer_.clear();
    moved_ = 0;
    available_ = 0;
}

void BulkOnlyTransport::busReset() {
    reset();
    inHalted_ = outHalted_ = false;
}

void BulkOnlyTransport::clearHalt(bool in) { (in ? inHalted_ : outHalted_) = false; }

void BulkOnlyTransport::setHalt(bool in) { (in ? inHalted_ : outHalted_) = true; }

}  // namespace qv::emu::usb
