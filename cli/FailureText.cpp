/*
 * Turns a failed drive operation into words for a terminal and into an exit code. failureText
 * picks a sentence by failure kind; for a device error it adds the details that faultText builds
 * from the command and from answerText's account of the reply. An empty string from answerText
 * means there is nothing to report, and the callers above it then drop the surrounding words and
 * brackets. exitCodeFor maps the same kinds separately, so a new kind needs a case in both
 * switches.
 */
#include "cli/FailureText.h"

#include <cstring>

#include "operations/Password.h"

namespace qv::cli {

namespace {

// None shares the final return with values outside the enumeration, so the caller gets a usable
// sentence even when no entry problem was recorded.
std::string entryText(EntryProblem problem) {
    switch (problem) {
        case EntryProblem::EmptyPassword: return "the new password may not be empty";
        case EntryProblem::ConfirmationDiffers: return "the new password and its confirmation differ";
        case EntryProblem::EmptyHint: return "the password hint may not be empty";
        case EntryProblem::TooLong:
            return "a password holds at most " + std::to_string(kMaxTypedCharacters) + " characters";
        case EntryProblem::HintTooLong:
            return "the password hint holds at most " + std::to_string(kMaxTypedCharacters) + " characters";
        case EntryProblem::Unstorable:
            return "a password may hold only the printable ASCII characters, from space to ~";
        case EntryProblem::PasswordSet:
            return "the drive has a password already; give it with --password-file to change it";
        case EntryProblem::None: break;
    }
    return "the entry was refused";
}

}  // namespace

// Good yields an empty string, which faultText relies on to leave out the command as well.
std::string answerText(const DeviceFault& fault) {
    switch (fault.category) {
        case ResultCategory::Good: return "";
        case ResultCategory::Status: return "status " + hexByte(fault.scsiStatus);
        case ResultCategory::CheckCondition:
            // Sense counts as present when the key or the ASC is nonzero. With both zero only the
            // bare condition is named, even if the ASCQ is not zero.
            if (fault.senseKey != 0 || fault.asc != 0) {
                return "CHECK CONDITION, sense key " + hexByte(fault.senseKey) + " ASC " + hexByte(fault.asc) +
                       " ASCQ " + hexByte(fault.ascq);
            }
            return "CHECK CONDITION";
        case ResultCategory::Transport: return "failed by the host adapter or its driver";
        case ResultCategory::OsError:
#ifdef _WIN32
            return "system error " + std::to_string(fault.osError);
#else
            // strerror may reuse its buffer on a later call; the conversion to std::string on
            // return copies the text before that can happen.
            return std::strerror(static_cast<int>(fault.osError));
#endif
    }
    return "";
}

// The command is named only together with an answer: a fault of category Good gives an empty
// string, not a command with nothing after it.
std::string faultText(const DeviceFault& fault) {
    const std::string answer = answerText(fault);
    return answer.empty() ? "" : "command " + commandCode(fault) + ", " + answer;
}

// The sentences carry no program prefix and no line end; the caller adds both. The drive's name is
// chosen once, so the kinds that mention it read correctly for real and emulated drives alike.
std::string failureText(const DriveFailure& failure, bool emulated) {
    const std::string drive = emulated ? "the emulated drive" : "the drive";
    switch (failure.kind) {
        case Failure::NoDrive: return "no such drive is listed";
        case Failure::DriveGone: {
            // The step is worded to follow "trying to" here and "failed to" below. It also serves
            // as a key, compared with kStepWriteSecurityBlock, so that step's wording must change
            // through the constant or the hint about the new password is lost.
            std::string text = drive + " went away" + (failure.step.empty() ? "" : " while trying to " + failure.step) +
                               (emulated ? " (it was unplugged)" : " (it was pulled out)");
            // The drive may have kept the new record before it went.
            if (failure.step == kStepWriteSecurityBlock) {
                text += "; the new password may be in force: plug it in again and try the new password first";
            }
            return text;
        }
        case Failure::DeviceError: {
            // The sentence grows by the parts that are known. With step "format it", a written
            // part P and no fault it reads "the drive failed to format it (writing P) (the drive
            // took the write but did not keep it: it read back otherwise)".
            std::string text = drive + " failed";
            if (!failure.step.empty()) text += " to " + failure.step;
            if (failure.written != WrittenPart::None) {
                text += " (writing " + std::string(writtenPartName(failure.written)) + ")";
            }
            if (failure.fault) {
                // A fault without detail adds nothing, so no empty brackets appear.
                if (const std::string detail = faultText(*failure.fault); !detail.empty()) text += " (" + detail + ")";
            } else if (failure.written != WrittenPart::None) {
                // With no fault recorded, a named part means the commands succeeded but the data
                // read back differently. Without a part there is no such evidence, and nothing is
                // added.
                text += " (" + std::string(kNotReadBack) + ")";
            }
            return text;
        }
        case Failure::DriveInUse: return "another program kept " + drive + " for the whole wait; try again later";
        case Failure::VolumeInUse:
            return "the Protected Area is mounted or has files open; unmount it and close them first";
        case Failure::NeedsSetup:
            return "the area table does not match " + drive +
                   "'s areas (a setup stopped half-way); divide it again with \"setup\"";
        case Failure::NoProtectedArea: return "this drive has no Protected Area; divide it with \"setup\" first";
        case Failure::NoPassword: return "no password is set on this drive; set one with \"passwd\"";
        // The flag matters because the user may be typing the old password while the drive already
        // holds the new one.
        case Failure::WrongPassword:
            return failure.newPasswordMayBeInForce
                       ? "wrong password; " + drive +
                             " went away while a new password was being saved, so the new password may be in force: "
                             "try it first"
                       : "wrong password";
        case Failure::AttemptsExhausted:
            // The count is literal text, not taken from the failure, so it has to be kept in step
            // with the limit by hand.
            return std::string("the password was wrong 3 times: ") + drive + " takes no more until it is " +
                   (emulated ? "replugged (quenvault-emu replug IMAGE)" : "unplugged and plugged in again") +
                   (failure.newPasswordMayBeInForce
                        ? "; it went away while a new password was being saved, so the new password may be in "
                          "force: try it first"
                        : "");
        case Failure::EntryRefused: return entryText(failure.entry);
        case Failure::Cancelled: return "cancelled; nothing was changed";
        case Failure::TooSmall: return drive + " is too small to divide";
        case Failure::SizeRefused: return "the drive cannot be divided at that size";
    }
    return drive + " failed";
}

// There is no default label, so a compiler that warns about unhandled enumerators can point out a
// new kind here. DeviceError, TooSmall and values outside the enumeration end in kExitDeviceError.
ExitCode exitCodeFor(Failure kind) {
    switch (kind) {
        case Failure::NoDrive:
        case Failure::DriveGone: return kExitNoDrive;
        case Failure::DriveInUse:
        case Failure::VolumeInUse: return kExitDriveInUse;
        case Failure::NeedsSetup:
        case Failure::NoProtectedArea:
        case Failure::NoPassword:
        case Failure::EntryRefused:
        case Failure::SizeRefused: return kExitUsage;
        case Failure::WrongPassword: return kExitWrongPassword;
        case Failure::AttemptsExhausted: return kExitAttemptsExhausted;
        case Failure::Cancelled: return kExitCancelled;
        case Failure::DeviceError:
        case Failure::TooSmall: break;
    }
    return kExitDeviceError;
}

}  // namespace qv::cli
