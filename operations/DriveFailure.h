#pragma once
// The one way every drive operation fails: a kind, and for a device error
// what the transport saw of the command that failed. An operation's outcome
// is its success data or one DriveFailure; wording belongs to the front end.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "platform/PassThrough.h"
#include "setup/WrittenPart.h"

namespace qv {

enum class Failure : std::uint8_t {
    NoDrive,            // no such drive is listed
    DriveGone,          // the drive went away: its units no longer open or answer
    DeviceError,        // a command failed, or a reply or a read-back was not what was written (see DeviceFault)
    DriveInUse,         // another program kept the drive for the whole wait
    VolumeInUse,        // an area's unit is mounted or held open elsewhere
    NeedsSetup,         // the area table and the drive's units disagree (a setup stopped half-way)
    NoProtectedArea,    // the drive has no Protected Area: it must be divided first
    NoPassword,         // no password is set, so there is nothing to type
    WrongPassword,      // the password did not match; the attempt was counted
    AttemptsExhausted,  // three wrong passwords were counted: nothing more is tried until the drive is plugged in again
    EntryRefused,       // the typed text cannot be stored (see EntryProblem)
    Cancelled,          // the caller's question was answered no; nothing was written
    TooSmall,           // the user space cannot keep the smallest Free Area
    SizeRefused,        // the size asked for an area is none the split rule can give on this drive
};

// Why a typed password or hint was refused.
enum class EntryProblem : std::uint8_t {
    None,
    EmptyPassword,        // the new password is empty
    ConfirmationDiffers,  // the confirmation is not the new password
    EmptyHint,            // the hint is empty
    TooLong,              // a password of more than 21 characters
    HintTooLong,          // a hint of more than 21 characters, which the caller did not allow to be cut
    Unstorable,           // a character the stored form cannot hold
    PasswordSet,          // a first password was to be set, but the drive has one: the old one must be given
};

// What the transport saw of the command that failed.
struct DeviceFault {
    std::uint8_t opcode = 0;     // the command block's first byte (0xFC for the vendor commands)
    std::uint8_t operation = 0;  // a vendor command's operation byte (its third); 0 otherwise
    ResultCategory category = ResultCategory::OsError;
    std::uint8_t scsiStatus = 0;
    std::uint32_t osError = 0;
    std::uint8_t senseKey = 0;  // from fixed or descriptor sense data; 0 when none came
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};

// The fault a failed outcome carries, with the sense decoded.
DeviceFault faultOf(std::span<const std::uint8_t> cdb, const ScsiOutcome& outcome);

// A failed system call on a unit (a volume lock refused, say) as a fault.
DeviceFault systemFault(std::uint32_t osError);

// A byte as the standards write their codes: "0x05".
std::string hexByte(unsigned value);
// The failed command's codes: "0x2A", or "0xFC/0x05" for a vendor command.
std::string commandCode(const DeviceFault& fault);

// The system's error of the failed call says the unit is no longer there
// (pulled out), not that the command failed on a present drive.
bool unitWentAway(const DeviceFault& fault);

// Steps every operation shares (DriveFailure::step).
inline constexpr const char* kStepOpen = "open the drive";
inline constexpr const char* kStepReadAreas = "read the area table";
inline constexpr const char* kStepReadSecurityBlock = "read the security block";

struct DriveFailure {
    Failure kind = Failure::DeviceError;
    std::optional<DeviceFault> fault;         // DeviceError and DriveGone, when a command failed
    EntryProblem entry = EntryProblem::None;  // EntryRefused
    std::string step;                         // what was being done: "unlock", "write the security block", ...
    WrittenPart written = WrittenPart::None;  // what a setup or format was writing when it failed
    // WrongPassword and AttemptsExhausted: the drive went away during an earlier
    // save of a new password (operations/InterruptedSave.h), so the new one may be in force.
    bool newPasswordMayBeInForce = false;

    static DriveFailure of(Failure kind) {
        return DriveFailure{kind, std::nullopt, EntryProblem::None, {}, WrittenPart::None, false};
    }
    static DriveFailure refused(EntryProblem problem) {
        return DriveFailure{Failure::EntryRefused, std::nullopt, problem, {}, WrittenPart::None, false};
    }
    // A device error at step; DriveGone when the fault says the unit went away.
    static DriveFailure device(std::string step, std::optional<DeviceFault> fault = std::nullopt) {
        const Failure kind = fault && unitWentAway(*fault) ? Failure::DriveGone : Failure::DeviceError;
        return DriveFailure{kind, fault, EntryProblem::None, std::move(step), WrittenPart::None, false};
    }
};

// Plain words for a failure kind ("wrong password"), for logs and the command line's JSON.
const char* failureName(Failure kind);

// A success value or the failure that stopped the operation.
template <class T>
class Outcome {
public:
    Outcome(T value) : state_(std::move(value)) {}                 // NOLINT(google-explicit-constructor)
    Outcome(DriveFailure failure) : state_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)
    Outcome(Failure kind) : state_(DriveFailure::of(kind)) {}      // NOLINT(google-explicit-constructor)

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(state_); }
    T& value() { return std::get<T>(state_); }
    const T* operator->() const { return &value(); }
    const DriveFailure& failure() const { return std::get<DriveFailure>(state_); }
    // The failure's kind; callers check ok() first.
    Failure kind() const { return failure().kind; }
    bool failedWith(Failure kind) const { return !ok() && failure().kind == kind; }

private:
    std::variant<T, DriveFailure> state_;
};

// The success of an operation that gives back nothing else.
struct Done {};

}  // namespace qv
