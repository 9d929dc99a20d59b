// Opening and closing the Protected Area, the password hint, and locking
// every listed drive.
#include "cli/CliRun.h"
#include "cli/ExitCodes.h"
#include "cli/JsonText.h"
#include "cli/PasswordSupply.h"
#include "cli/TerminalText.h"
#include "device/VendorCommands.h"

namespace qv::cli {

namespace {

// The drive has a Protected Area the Status page can lock or unlock.
bool hasProtectedArea(const DriveRecord& drive) {
    return drive.areaMap.type3.size != 0 && !drive.device.SecuredDriveName.empty();
}

// The Status page the selection showed found the area table and the drive's
// units disagreeing, and said so (KLVS51): only setup applies, as for format.
bool needsSetup(const CliRun& run) { return run.main.shownStatus().state == StatusState::NeedsSetup; }

int noProtectedArea(CliRun& run) {
    run.err << "quenvault-cli: this drive has no Protected Area; divide it with \"setup\" first\n";
    return kExitUsage;
}

void note(CliRun& run, const std::string& text) { run.messages << text << '\n'; }

// Types each password the supply gives into the Login page until one opens
// the area, the drive refuses, or there is none left to try.
int tryPasswords(CliRun& run, PasswordSupply& supply) {
    for (;;) {
        std::optional<SecretLine> password = supply.next();
        if (!password) {
            run.err << "quenvault-cli: " << PasswordSupply::emptyText(run.options.passwordFile) << '\n';
            return kExitUsage;
        }
        run.view.setCaption(Control::Edit5Password, password->text());
        password.reset();
        const LoginOutcome outcome = run.main.LabelLoginClick();
        run.view.setCaption(Control::Edit5Password, "");
        if (outcome == LoginOutcome::Unlocked) {
            printStatus(run);
            return kExitDone;
        }
        if (outcome != LoginOutcome::WrongPassword || !supply.mayAskAgain()) return exitCodeFor(outcome);
    }
}

}  // namespace

int unlockDrive(CliRun& run) {
    const int selected = selectDrive(run);
    if (selected != kExitDone) return selected;
    if (needsSetup(run)) return kExitUsage;
    const DriveRecord& drive = *run.main.selectedDrive();
    if (!hasProtectedArea(drive)) return noProtectedArea(run);
    const SecurityRecord& record = drive.security;
    if (record.areaState == kAreaUnlocked) {
        note(run, "The Protected Area is open already.");
        printStatus(run);
        return kExitDone;
    }
    if (record.passwordLength == 0) {
        run.err << "quenvault-cli: no password is set on this drive; set one with \"passwd\"\n";
        return kExitUsage;
    }
    std::string error;
    std::string warning;
    std::optional<PasswordSupply> supply =
        PasswordSupply::open(run.options.passwordFile, "Password: ", error, &warning);
    if (!warning.empty()) run.err << "quenvault-cli: warning: " << warning << '\n';
    if (!supply) {
        run.err << "quenvault-cli: " << error << '\n';
        return kExitUsage;
    }

    const LockOutcome toLogin = run.main.LabelStatusLockUnlockClick();  // the Login page
    if (toLogin != LockOutcome::LoginShown) {
        const ExitCode code = exitCodeFor(toLogin);
        return code == kExitDone ? kExitDeviceError : code;
    }
    return tryPasswords(run, *supply);
}

int lockDrive(CliRun& run) {
    const int selected = selectDrive(run);
    if (selected != kExitDone) return selected;
    const DriveRecord& drive = *run.main.selectedDrive();
    if (!hasProtectedArea(drive)) return noProtectedArea(run);
    if (drive.security.areaState != kAreaUnlocked) {
        note(run, "The Protected Area is locked already.");
        printStatus(run);
        return kExitDone;
    }
    const LockOutcome outcome = run.main.LabelStatusLockUnlockClick();  // asks first
    if (outcome != LockOutcome::Locked) {
        const ExitCode code = exitCodeFor(outcome);
        return code == kExitDone ? kExitDeviceError : code;
    }
    printStatus(run);
    return kExitDone;
}

int showHint(CliRun& run) {
    const int selected = selectDrive(run);
    if (selected != kExitDone) return selected;
    const std::string hint = run.main.Label1ForgetPasswordClick().value_or("");
    if (run.options.json) {
        run.out << JsonObject().text("label", selectedLabel(run)).text("hint", hint).str() << '\n';
    } else {
        run.out << areaNames(run.main.services().texts).passwordHint << ": " << terminalSafe(hint)
                << '\n';  // the drive's bytes
    }
    return kExitDone;
}

int lockAllDrives(CliRun& run) {
    if (const int listed = buildDriveList(run); listed != kExitDone) return listed;
    const LockAllOutcome outcome = run.main.LockAllListedDrives(LockAllMode::Command);
    const std::size_t drives = outcome.drives.size();
    const std::size_t refused = outcome.count(DriveLock::Refused);
    // Drives another program kept, and areas mounted or held open.
    const std::size_t inUse = outcome.count(DriveLock::InUse) + outcome.count(DriveLock::VolumeInUse);
    const std::size_t locked = outcome.count(DriveLock::Locked);
    const std::size_t withoutArea = outcome.count(DriveLock::NoProtectedArea);
    if (run.options.json) {
        run.out << JsonObject()
                       .raw("drives", std::to_string(drives))
                       .raw("refused", std::to_string(refused))
                       .raw("in_use", std::to_string(inUse))
                       .raw("locked", std::to_string(locked))
                       .raw("without_protected_area", std::to_string(withoutArea))
                       .str()
                << '\n';
    } else {
        run.out << "Locked the Protected Area of " << locked << " of " << drives << " listed drive(s)";
        if (withoutArea != 0)
            run.out << "; " << withoutArea << " ha" << (withoutArea == 1 ? "s" : "ve") << " no Protected Area";
        run.out << ".\n";
    }
    if (refused != 0) {
        run.main.tellRefusedLocks(outcome);
        return kExitDeviceError;
    }
    return inUse != 0 ? kExitDriveInUse : kExitDone;
}

}  // namespace qv::cli
