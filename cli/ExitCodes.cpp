/*
 * Turns the outcome of each workflow into the process's exit code, with one overload per outcome
 * type. The functions share one pattern: outcomes with a more specific code return it inside the
 * switch, and the rest break out to the final return of kExitDeviceError. No switch has a default,
 * so a compiler that warns of unhandled enumerators can point out a new one; until it is listed it
 * counts as a device error.
 */
#include "cli/ExitCodes.h"

namespace qv::cli {

ExitCode exitCodeFor(PageEntry entry) {
    switch (entry) {
        case PageEntry::Shown: return kExitDone;
        case PageEntry::NoDrive: return kExitNoDrive;
        case PageEntry::DriveInUse: return kExitDriveInUse;
        case PageEntry::AttemptsExhausted: return kExitAttemptsExhausted;
        case PageEntry::NeedsSetup: return kExitUsage;  // as format treats it: only setup applies
        // Leaves through the break below: a page that is not offered gives 1, the same as a device
        // error.
        case PageEntry::NotOffered:
        case PageEntry::DeviceError: break;
    }
    return kExitDeviceError;
}

// WrongPassword gives 4 and AttemptsExhausted 5, so a script can tell whether trying again makes
// sense.
ExitCode exitCodeFor(LoginOutcome outcome) {
    switch (outcome) {
        case LoginOutcome::Unlocked: return kExitDone;
        case LoginOutcome::WrongPassword: return kExitWrongPassword;
        case LoginOutcome::AttemptsExhausted: return kExitAttemptsExhausted;
        case LoginOutcome::NoDrive: return kExitNoDrive;
        case LoginOutcome::DriveInUse: return kExitDriveInUse;
        case LoginOutcome::NeedsSetup: return kExitUsage;
        case LoginOutcome::DeviceError: break;
    }
    return kExitDeviceError;
}

ExitCode exitCodeFor(LockOutcome outcome) {
    switch (outcome) {
        case LockOutcome::Locked:
        case LockOutcome::LoginShown:
        case LockOutcome::SetPasswordShown: return kExitDone;
        case LockOutcome::Cancelled: return kExitCancelled;
        case LockOutcome::AttemptsExhausted: return kExitAttemptsExhausted;
        case LockOutcome::NoDrive: return kExitNoDrive;
        // A drive in use and a volume in use both give 6; the code alone does not tell them apart.
        case LockOutcome::DriveInUse:
        case LockOutcome::VolumeInUse: return kExitDriveInUse;
        case LockOutcome::NeedsSetup: return kExitUsage;
        case LockOutcome::NotOffered:
        case LockOutcome::DeviceError: break;
    }
    return kExitDeviceError;
}

ExitCode exitCodeFor(PasswordOutcome outcome) {
    switch (outcome) {
        case PasswordOutcome::Changed: return kExitDone;
        case PasswordOutcome::WrongPassword: return kExitWrongPassword;
        case PasswordOutcome::AttemptsExhausted: return kExitAttemptsExhausted;
        case PasswordOutcome::Cancelled: return kExitCancelled;
        case PasswordOutcome::NoDrive: return kExitNoDrive;
        case PasswordOutcome::DriveInUse: return kExitDriveInUse;
        case PasswordOutcome::EntryRefused:  // the page's message says which entry
        // NeedsSetup and SetupNeeded are separate outcomes that share the code 2.
        case PasswordOutcome::NeedsSetup:
        case PasswordOutcome::SetupNeeded: return kExitUsage;
        case PasswordOutcome::ChangedNotOpened:  // saved, but the area the command was to leave open is not
        case PasswordOutcome::DeviceError: break;
    }
    return kExitDeviceError;
}

ExitCode exitCodeFor(SetupOutcome outcome) {
    switch (outcome) {
        case SetupOutcome::Done:
        // Finishing without a Protected Area still counts as success: the code is 0, so a script
        // sees no difference.
        case SetupOutcome::DoneWithoutProtectedArea: return kExitDone;
        case SetupOutcome::InUse:
        case SetupOutcome::DriveInUse: return kExitDriveInUse;
        case SetupOutcome::Cancelled: return kExitCancelled;
        case SetupOutcome::Failed:
        case SetupOutcome::NotReady:
        case SetupOutcome::DeviceError:
        // TooSmall has no code of its own and ends as 1.
        case SetupOutcome::TooSmall: break;
    }
    return kExitDeviceError;
}

ExitCode exitCodeFor(FormatEnd end) {
    switch (end) {
        case FormatEnd::Done: return kExitDone;
        // InUse and DriveInUse both end as 6, as they do for SetupOutcome above.
        case FormatEnd::InUse: return kExitDriveInUse;
        case FormatEnd::Cancelled: return kExitCancelled;
        case FormatEnd::NoDrive: return kExitNoDrive;
        case FormatEnd::DriveInUse: return kExitDriveInUse;
        case FormatEnd::NeedsSetup: return kExitUsage;
        case FormatEnd::Failed:
        case FormatEnd::DeviceError: break;
    }
    return kExitDeviceError;
}

}  // namespace qv::cli
