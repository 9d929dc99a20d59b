/*
 * Emulates the drive's command processor: it classifies a command block, applies any planned
 * fault, runs the command against the drive state and medium, and returns the outcome with a log
 * entry. Handlers report through shared members (refusal reason, bytes transferred, phase
 * mismatch) that execute() resets before a command and collects afterwards. In strict mode a state
 * change needs an open session and this unbroken run of vendor commands: challenge, authenticate,
 * challenge, set state. Each response uses up the challenge before it.
 */
#include "emulator/Controller.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "device/ResponseKeystream.h"
#include "emulator/AreaLayout.h"
#include "emulator/Identity.h"
#include "emulator/TransferShape.h"
#include "util/Bytes.h"
#include "util/Secret.h"

namespace qv::emu {
namespace {
constexpr std::uint8_t kVendorOpcode = 0xFC;
// Vendor command block fields.
constexpr std::size_t kSetIndex = 1;
constexpr std::size_t kOperation = 2;
constexpr std::size_t kSelector = 3;
constexpr std::size_t kAddress = 4;
// A 16-bit big-endian field whose unit depends on the command: sectors for sector transfers, bytes
// for layout records and responses.
constexpr std::size_t kCount = 8;
constexpr std::size_t kParameter = 10;
constexpr std::size_t kReserved = 11;
// Four bytes, 12 to 15, which is why a vendor block must be 16 bytes long before its signature may
// be compared.
constexpr std::size_t kSignature = 12;

// At 512 bytes a sector this allows 65536 bytes in one command.
constexpr std::uint32_t kMaxSectorsPerCommand = 128;
constexpr std::size_t kResponseSize = 12;
// The two lock states are the only parameters a state change accepts. The value is stored
// unchanged and reported as the first byte of an area state query.
constexpr std::uint8_t kLocked = 0;
constexpr std::uint8_t kUnlocked = 3;
constexpr std::uint8_t kProtectedSelector = 3;

bool signatureIs(std::span<const std::uint8_t> cdb, const Tag4& tag) {
    return std::equal(tag.begin(), tag.end(), cdb.begin() + kSignature);
}

bool isVendor(std::span<const std::uint8_t> cdb) { return !cdb.empty() && cdb[0] == kVendorOpcode; }

}  // namespace

// Builds a refusal with 18 bytes of fixed-format sense: 8 header bytes plus the 10 announced in
// byte 7. execute() later reads bytes 2, 12 and 13 back to remember the sense for the unit.
ScsiOutcome checkCondition(SenseCode code) {
    ScsiOutcome out;
    out.category = ResultCategory::CheckCondition;
    out.scsiStatus = 0x02;
    out.senseLength = 18;
    out.sense[0] = 0x70;  // current error, fixed format
    out.sense[2] = code.key;
    out.sense[7] = 10;  // additional sense length
    out.sense[12] = code.asc;
    out.sense[13] = code.ascq;
    return out;
}

// The signature is tested before the operation byte because the same code means different things
// under different signatures: 0x00 is an inquiry under the inquiry signature and a sector write
// under the vendor one. A vendor block of another length becomes UnknownVendor, so any other
// vendor operation guarantees 16 bytes to the handlers. Standard commands are told apart by their
// first byte alone, without a length check.
Operation classify(std::span<const std::uint8_t> cdb, const Config& config) {
    if (cdb.empty()) return Operation::Unknown;
    if (isVendor(cdb)) {
        if (cdb.size() != 16) return Operation::UnknownVendor;
        std::uint8_t code = cdb[kOperation];
        if (signatureIs(cdb, config.inquirySignature))
            return code == 0x00 ? Operation::VendorInquiry : Operation::UnknownVendor;
        if (signatureIs(cdb, config.flashStatusSignature))
            return code == 0xFE ? Operation::ReadFlashStatus : Operation::UnknownVendor;
        if (!signatureIs(cdb, config.vendorSignature)) return Operation::UnknownVendor;
        switch (code) {
            case 0x00: return Operation::WriteSectors;
            case 0x01: return Operation::ReadCapacity;
            case 0x02: return Operation::SetAreaLayout;
            case 0x03: return Operation::ReadSectors;
            case 0x04: return Operation::Authenticate;
            case 0x05: return Operation::QueryAreaState;
            case 0x06: return Operation::SetAreaState;
            case 0x07: return Operation::ReadDeviceInfo;
            case 0x08: return Operation::ReadChallenge;
            case 0xFF: return Operation::SessionHandshake;
            default: return Operation::UnknownVendor;
        }
    }
    switch (cdb[0]) {
        case 0x00: return Operation::TestUnitReady;
        case 0x03: return Operation::RequestSense;
        case 0x12: return Operation::Inquiry;
        case 0x1A:
        case 0x5A: return Operation::ModeSense;
        case 0x1B: return Operation::StartStopUnit;
        case 0x1E: return Operation::PreventAllowRemoval;
        case 0x25: return Operation::ReadCapacity10;
        case 0x28: return Operation::Read10;
        case 0x2A: return Operation::Write10;
        case 0x35: return Operation::SynchronizeCache;
        default: return Operation::Unknown;
    }
}

CommandResult Controller::execute(Unit unit, const ScsiRequest& request) {
    CommandResult result;
    CommandLogEntry& log = result.log;
    log.unit = unit;
    log.operation = classify(request.cdb, config_);
    const auto cdb = request.cdb;
    // The entry is filled in before faults and checks run, so failed and refused commands are
    // logged with their address and count as well.
    if (isVendor(cdb) && cdb.size() == 16) {
        if (log.operation == Operation::ReadSectors || log.operation == Operation::WriteSectors ||
            log.operation == Operation::QueryAreaState || log.operation == Operation::SetAreaState)
            log.area = cdb[kSelector];
        log.address = get_be32(cdb, kAddress);
        log.count = get_be16(cdb, kCount);
    } else if ((log.operation == Operation::Read10 || log.operation == Operation::Write10) && cdb.size() >= 10) {
        // READ(10) and WRITE(10) hold the address in bytes 2 to 5 and the count in bytes 7 and 8.
        // The length is tested above because classify() does not test it for standard commands.
        log.address = get_be32(cdb, 2);
        log.count = get_be16(cdb, 7);
    }

    reason_.clear();
    transferred_ = 0;
    phaseMismatch_ = false;
    // A faulted command returns before the authentication stage, challenge or stored sense is
    // touched, so the drive state stays as if the command had never arrived, apart from the fault
    // counters.
    if (injectFault(result)) return result;

    // The authenticated exchange is a run of vendor commands with no other
    // vendor command in between. The host's own standard commands (the media
    // poll's TEST UNIT READY, the REQUEST SENSE after a refusal, a read of
    // either unit) come whenever the host's storage stack sends them and leave
    // the exchange alone.
    priorAuthStage_ = state_.authStage;
    // Cleared before dispatch so that a handler can set the next stage. Authenticate sets 1, the
    // following challenge sees 1 in priorAuthStage_ and sets 2, and the state change must see 2.
    // Any other vendor command in between, or a refused one, leaves 0 and breaks the run.
    if (isVendor(cdb)) state_.authStage = 0;
    result.outcome = isVendor(cdb) ? vendor(request, log.operation) : standard(unit, request, log.operation);
    log.accepted = result.outcome.good();
    log.reason = reason_;
    result.transferred = log.accepted ? transferred_ : 0;
    result.phaseMismatch = phaseMismatch_;
    // Each unit keeps its own last sense. A refusal stores it and a success clears it, except for
    // REQUEST SENSE, whose success leaves the stored value alone here.
    StoredSense& sense = state_.sense[static_cast<std::size_t>(unit)];
    if (!log.accepted)
        sense = StoredSense{result.outcome.sense[2], result.outcome.sense[12], result.outcome.sense[13]};
    else if (log.operation != Operation::RequestSense)
        sense = StoredSense{};
    return result;
}

// Returns true when a fault has decided the result and the command must not run. The order
// matters: a vanished drive fails everything first, then comes the n-th command of any kind, then
// a failing operation, then a dropped one. A command caught by an earlier test does not advance
// the later counters.
bool Controller::injectFault(CommandResult& result) {
    FaultPlan& faults = state_.faults;
    const auto op = static_cast<std::uint8_t>(result.log.operation);
    // The countdown falls only on a matching operation, since the tests before it short-circuit.
    // With a countdown of 2 the first match passes and the second makes the drive vanish, and it
    // then stays vanished for later commands.
    if (!faults.vanished && faults.vanishOperationActive && faults.vanishOperation == op &&
        --faults.vanishCountdown == 0) {
        faults.vanishOperationActive = false;
        faults.vanished = true;
    }
    if (faults.vanished) {
        result.outcome = ScsiOutcome::failedCall(ENODEV);
        result.log.reason = "drive vanished";
        return true;
    }
    // Zero means not armed. With failNth at 3, two commands get past this test and the third
    // fails; both numbers are then reset, so the fault strikes once.
    if (faults.failNth != 0 && ++faults.commandsSinceArmed == faults.failNth) {
        faults.failNth = 0;
        faults.commandsSinceArmed = 0;
        if (faults.failNthVanishes) {
            faults.failNthVanishes = false;
            faults.vanished = true;
            result.outcome = ScsiOutcome::failedCall(ENODEV);
            result.log.reason = "drive vanished";
            return true;
        }
        result.outcome = ScsiOutcome::failedCall(EIO);
        result.log.reason = "injected failure";
        return true;
    }
    if (faults.failOperationActive && faults.failOperation == op) {
        result.outcome = ScsiOutcome::failedCall(EIO);
        result.log.reason = "injected failure";
        return true;
    }
    if (faults.dropOperationActive && faults.dropOperation == op && --faults.dropCountdown == 0) {
        // Good status, nothing done: a write that is lost on its way, a read that returns nothing.
        faults.dropOperationActive = false;
        result.outcome = ScsiOutcome::ok();
        result.log.accepted = true;
        result.log.reason = "injected loss";
        return true;
    }
    return false;
}

// Checks run from general to specific: drive kind, operation, command-set index, reserved byte,
// session, then the fields and transfer of the single command. UnknownVendor is refused before any
// fixed offset is read, which keeps short blocks away from the field accesses below.
ScsiOutcome Controller::vendor(const ScsiRequest& r, Operation op) {
    const auto cdb = r.cdb;
    if (state_.kind != DriveKind::Supported) return refuse(kInvalidOpcode, "no vendor command set");
    if (op == Operation::UnknownVendor) return refuse(kInvalidOpcode, "unknown operation or signature");
    std::uint8_t expectedSet = op == Operation::VendorInquiry     ? kCommandSets.inquiry
                               : op == Operation::ReadFlashStatus ? kCommandSets.flashStatus
                                                                  : kCommandSets.vendor;
    if (cdb[kSetIndex] != expectedSet) return refuse(kInvalidField, "wrong command-set index");
    if (cdb[kReserved] != 0) return refuse(kInvalidField, "reserved byte set");
    // These commands work without a session in strict mode. The challenge and the handshake must
    // be among them, because they are what opens one.
    bool sessionFree = op == Operation::VendorInquiry || op == Operation::ReadDeviceInfo ||
                       op == Operation::ReadFlashStatus || op == Operation::ReadChallenge ||
                       op == Operation::SessionHandshake;
    if (strict() && !sessionFree && !state_.sessionOpen) return refuse(kSequenceError, "no open session");

    const std::uint32_t count = get_be16(cdb, kCount);
    const std::uint8_t selector = cdb[kSelector];
    const bool addressFree = get_be32(cdb, kAddress) == 0;
    switch (op) {
        case Operation::VendorInquiry: {
            if (count != 0x80 || selector != 0 || !addressFree) return refuse(kInvalidField, "malformed inquiry");
            if (!dataIn(r, 1, 65536)) return refusePhase("transfer length mismatch");
            return sendFilled(r, vendorInquiryReply(state_, config_));
        }
        case Operation::ReadDeviceInfo:
            if (count != 0 || selector != 0 || !addressFree) return refuse(kInvalidField, "count mismatch");
            if (!dataIn(r, 16, 512)) return refusePhase("count or transfer length mismatch");
            return sendFilled(r, deviceInfoReply(state_));
        case Operation::ReadFlashStatus:
            if (count != 4 || selector != 0 || !addressFree) return refuse(kInvalidField, "count mismatch");
            if (!dataIn(r, 4, 4)) return refusePhase("count or transfer length mismatch");
            return sendFilled(r, flashStatusReply(state_));
        case Operation::ReadChallenge: {
            if (count != 2 || selector != 0 || !addressFree) return refuse(kInvalidField, "count mismatch");
            if (!dataIn(r, 2, 2)) return refusePhase("count or transfer length mismatch");
            std::uint16_t c = nextChallenge();
            state_.challenge = c;
            state_.challengeValid = true;
            // Only a challenge directly after a successful authentication moves on to stage 2. One
            // read at any other point is still valid for a handshake or an authentication, but not
            // for a state change.
            state_.authStage = priorAuthStage_ == 1 ? 2 : 0;
            std::array<std::uint8_t, 2> bytes{};
            put_be16(bytes, 0, c);
            return sendFilled(r, bytes);
        }
        case Operation::SessionHandshake:
        case Operation::Authenticate:
        case Operation::SetAreaState: return checkedResponse(r, op);
        case Operation::QueryAreaState:
            if (selector != kProtectedSelector || count != 0 || !addressFree)
                return refuse(kInvalidField, "malformed area state query");
            if (!dataIn(r, 2, 512)) return refusePhase("transfer length mismatch");
            return sendFilled(r, std::array<std::uint8_t, 2>{state_.lockState, 0});
        case Operation::ReadCapacity: {
            if (selector != 0 || count != 0 || !addressFree) return refuse(kInvalidField, "count mismatch");
            if (!dataIn(r, 12, 512)) return refusePhase("count or transfer length mismatch");
            std::array<std::uint8_t, 12> bytes{};
            // Reports the address of the last sector, not the number of sectors: a medium of 1000
            // sectors gives 999. Bytes 4 to 7 stay zero.
            put_be32(bytes, 0, state_.mediumSectors - 1);
            put_be32(bytes, 8, state_.allocationUnit);
            return sendFilled(r, bytes);
        }
        case Operation::ReadSectors: return sectorTransfer(r, false);
        case Operation::WriteSectors: return sectorTransfer(r, true);
        case Operation::SetAreaLayout: return setAreaLayout(r);
        default: return refuse(kInvalidOpcode, "unknown operation");
    }
}

// Shared by the three commands that carry a 12-byte response. Fields and transfer shape are
// checked first, so a malformed command leaves the outstanding challenge usable. State changes
// only after the last check; outside strict mode the response content is not compared and the
// challenge is not used up.
ScsiOutcome Controller::checkedResponse(const ScsiRequest& r, Operation op) {
    const auto cdb = r.cdb;
    const std::uint8_t selector = cdb[kSelector];
    const std::uint8_t parameter = cdb[kParameter];
    if (get_be16(cdb, kCount) != kResponseSize || get_be32(cdb, kAddress) != 0)
        return refuse(kInvalidField, "count mismatch");
    if (!dataOut(r, kResponseSize)) return refusePhase("count or transfer length mismatch");
    if (op == Operation::SessionHandshake && selector != 0x80 && selector != 0x81)
        return refuse(kInvalidField, "unknown handshake mode");
    if (op == Operation::Authenticate && selector != 0) return refuse(kInvalidField, "malformed authentication");
    if (op == Operation::SetAreaState &&
        (selector != kProtectedSelector || (parameter != kLocked && parameter != kUnlocked)))
        return refuse(kInvalidField, "unknown area or state");
    if (op != Operation::SetAreaState && parameter != 0) return refuse(kInvalidField, "parameter byte set");

    if (strict()) {
        if (op == Operation::SetAreaState && priorAuthStage_ != 2) {
            // A state change out of order also voids the challenge, so the host must read a new
            // one before its next response.
            state_.challengeValid = false;
            return refuse(kSequenceError, "state change without authentication");
        }
        if (!responseMatches(r.data)) return refuse(kInvalidField, "wrong response");
    }
    // Mode 0x80 opens the session and 0x81 closes it. Both need a matching response in strict
    // mode.
    if (op == Operation::SessionHandshake) state_.sessionOpen = selector == 0x80;
    if (op == Operation::Authenticate) state_.authStage = 1;
    if (op == Operation::SetAreaState) state_.lockState = parameter;
    transferred_ = r.data.size();
    return ScsiOutcome::ok();
}

// Zeroes the whole host buffer first, so a reply shorter than the buffer is padded and a longer
// one is cut. The transfer count is the buffer size, not the reply size.
ScsiOutcome Controller::sendFilled(const ScsiRequest& r, std::span<const std::uint8_t> bytes) {
    std::fill(r.data.begin(), r.data.end(), std::uint8_t{0});
    std::copy_n(bytes.begin(), std::min(bytes.size(), r.data.size()), r.data.begin());
    transferred_ = r.data.size();
    return ScsiOutcome::ok();
}

ScsiOutcome Controller::refuse(SenseCode code, const char* why) {
    reason_ = why;
    return checkCondition(code);
}

// Gives the same sense as a plain invalid field, but also flags that the host's transfer disagrees
// with the command block.
ScsiOutcome Controller::refusePhase(const char* why) {
    phaseMismatch_ = true;
    return refuse(kInvalidField, why);
}

bool Controller::responseMatches(std::span<const std::uint8_t> response) {
    if (!state_.challengeValid) return false;
    state_.challengeValid = false;  // a challenge answers one response only
    std::array<std::uint8_t, kResponseSize> expected{};
    auto secret = config_.handshakeResponse.span();
    // The copy is bounded by the secret's length, so the configured secret must fit in 12 bytes. A
    // shorter one leaves zeros at the end, which go through the keystream as well.
    std::copy(secret.begin(), secret.end(), expected.begin());
    ResponseKeystream(expected, state_.challenge, KeystreamTaps{config_.keystreamTapA, config_.keystreamTapB});
    bool same = constantTimeEqual(expected, response);
    secureWipe(expected);
    return same;
}

// Advances the stored generator and folds its two halves into 16 bits. From state 1 the shifts
// give 0x42021, and 0x0004 ^ 0x2021 yields the challenge 0x2025. Zero would hold the generator at
// zero for good, so it is stored as 1; a challenge of zero also becomes 1.
std::uint16_t Controller::nextChallenge() {
    std::uint32_t x = state_.randomState;  // xorshift32
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state_.randomState = x == 0 ? 1 : x;
    auto c = static_cast<std::uint16_t>((x >> 16) ^ x);
    return c == 0 ? 1 : c;
}

ScsiOutcome Controller::sectorTransfer(const ScsiRequest& r, bool write) {
    const auto cdb = r.cdb;
    const std::uint32_t address = get_be32(cdb, kAddress);
    const std::uint32_t count = get_be16(cdb, kCount);
    if (cdb[kParameter] != 0) return refuse(kInvalidField, "parameter byte set");
    if (count > kMaxSectorsPerCommand) return refuse(kInvalidField, "more than 128 sectors");
    const std::size_t bytes = std::size_t{count} * 512;
    // A count of zero must come without data. It is still checked against the area below, then
    // succeeds without touching the medium.
    bool shapeOk = count == 0 ? noData(r) : (write ? dataOut(r, bytes) : dataIn(r, bytes, bytes));
    if (!shapeOk) return refusePhase("count and transfer length differ");

    const std::uint8_t selector = cdb[kSelector];
    if (selector == 0) return areaTableTransfer(r, write, address, count);
    AreaRange area;
    if (selector == 3)
        area = state_.protectedArea;
    else if (selector == 5)
        area = state_.securityArea;
    else if (selector == 7)
        area = state_.freeArea;
    else
        return refuse(kInvalidField, "unknown area");
    // The sum is taken in 64 bits so that a high address cannot wrap past the limit. In an area of
    // 100 sectors, address 96 with count 4 passes and count 5 is refused.
    if (std::uint64_t{address} + count > area.size) return refuse(kOutOfRange, "outside the area");
    if (count == 0) return ScsiOutcome::ok();
    const std::uint64_t at = std::uint64_t{area.start} + address;
    bool done = write ? medium_.write(at, r.data) : medium_.read(at, r.data);
    if (!done) return refuse(kMediumError, "medium I/O failed");
    transferred_ = bytes;
    return ScsiOutcome::ok();
}

// Serves selector 0 from the drive state instead of the medium. Address 0 with count 1 moves the
// sector.
ScsiOutcome Controller::areaTableTransfer(const ScsiRequest& r, bool write, std::uint32_t address,
                                          std::uint32_t count) {
    // The area-table space holds one sector.
    if (std::uint64_t{address} + count > 1) return refuse(kOutOfRange, "outside the area table");
    if (count == 0) return ScsiOutcome::ok();
    if (write)
        std::copy_n(r.data.begin(), 512, state_.areaTable.begin());
    else
        std::copy(state_.areaTable.begin(), state_.areaTable.end(), r.data.begin());
    transferred_ = 512;
    return ScsiOutcome::ok();
}

// Here the count is the byte length of the records. They are parsed against the medium size before
// anything is assigned, so refused records leave all three areas as they were.
ScsiOutcome Controller::setAreaLayout(const ScsiRequest& r) {
    const auto cdb = r.cdb;
    const std::uint32_t count = get_be16(cdb, kCount);
    if (cdb[kSelector] != 0 || get_be32(cdb, kAddress) != 0 || cdb[kParameter] != 0)
        return refuse(kInvalidField, "malformed layout command");
    if (!dataOut(r, count)) return refusePhase("count and transfer length differ");
    LayoutParseResult parsed = parseLayoutRecords(r.data, state_.mediumSectors);
    if (!parsed.ok) return refuse(kParameterError, "layout records refused");
    state_.freeArea = parsed.freeArea;
    state_.protectedArea = parsed.protectedArea;
    state_.securityArea = parsed.securityArea;
    transferred_ = count;
    return ScsiOutcome::ok();
}

}  // namespace qv::emu
