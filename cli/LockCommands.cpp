// Opening and closing the Protected Area, the password hint, and locking
// every listed drive.
#include "app/StatusText.h"
#include "cli/CliRun.h"
#include "cli/ExitCodes.h"
#include "cli/FailureText.h"
#include "cli/JsonText.h"
#include "cli/MountSteps.h"
#include "cli/PasswordSupply.h"
#include "cli/TerminalText.h"
#include "device/VendorCommands.h"
#include "operations/Locking.h"
#include "operations/Login.h"

namespace qv::cli {

namespace {

// The selected drive's record; selectDrive has found one.
DriveRecord& selected(CliRun& run) { return *selectedDrive(run); }

void note(CliRun& run, const std::string& text) { run.messages << text << '\n'; }

// Tries each password the supply gives until one opens the area, the drive
// refuses, or there is none left to try.
int tryPasswords(CliRun& run, PasswordSupply& supply) {
    for (;;) {
        std::optional<SecretLine> password = supply.next();
        if (!password) {
            run.err << "quenvault-cli: " << PasswordSupply::emptyText(run.options.passwordFile) << '\n';
            return kExitUsage;
        }
        const Outcome<Done> opened = unlock(run.services, selected(run), password->text());
        password.reset();
        if (opened) return kExitDone;
        const int code = tellFailure(run, opened.failure());
        if (!opened.failedWith(Failure::WrongPassword) || !supply.mayAskAgain()) return code;
    }
}

MountOutput mountOutput(CliRun& run) { return {run.out, run.err, run.messages, run.options.json, run.options.verbose}; }

// unlock --mount once the area is open; prints the status with where it is mounted.
int mountAndShow(CliRun& run) {
    int code = kExitDone;
    if (run.options.mount) {
        // udev keeps off a unit while its drive session lock is held, and the
        // mount service sees the opened area's file system only once udev has
        // read it: the session ends here, its work with the drive done.
        run.session.reset();
        const std::string& volume = selected(run).device.SecuredDriveName;
        const AreaMount mounted = mountOpenedArea(run.platform.mounter(), volume, mountOutput(run));
        run.mountPoint = mounted.mountPoint;
        code = mounted.code;
    }
    printFreshStatus(run);
    return code;
}

}  // namespace

int unlockDrive(CliRun& run) {
    const int selectedCode = selectDrive(run);
    if (selectedCode != kExitDone) return selectedCode;
    if (run.shown.state == StatusState::NeedsSetup) return tellFailure(run, DriveFailure::of(Failure::NeedsSetup));
    const DriveRecord& drive = selected(run);
    if (!hasProtectedArea(drive)) return tellFailure(run, DriveFailure::of(Failure::NoProtectedArea));
    const SecurityRecord& record = drive.security;
    if (record.areaState == kAreaUnlocked) {
        note(run, "The Protected Area is open already.");
        return mountAndShow(run);
    }
    if (record.passwordLength == 0) return tellFailure(run, DriveFailure::of(Failure::NoPassword));
    std::string error;
    std::string warning;
    std::optional<PasswordSupply> supply =
        PasswordSupply::open(run.options.passwordFile, "Password: ", error, &warning);
    if (!warning.empty()) run.err << "quenvault-cli: warning: " << warning << '\n';
    if (!supply) {
        run.err << "quenvault-cli: " << error << '\n';
        return kExitUsage;
    }
    const int opened = tryPasswords(run, *supply);
    supply.reset();
    return opened == kExitDone ? mountAndShow(run) : opened;
}

int lockDrive(CliRun& run) {
    const int selectedCode = selectDrive(run);
    if (selectedCode != kExitDone) return selectedCode;
    DriveRecord& drive = selected(run);
    if (!hasProtectedArea(drive)) return tellFailure(run, DriveFailure::of(Failure::NoProtectedArea));
    if (drive.security.areaState != kAreaUnlocked) {
        note(run, "The Protected Area is locked already.");
        printStatus(run);
        return kExitDone;
    }
    const std::string question = "Lock the Protected Area of " + selectedLabel(run) +
                                 "? Programs with files open on it lose them; save them first.";
    if (run.prompter.ask(question, "quenvault-cli", Buttons::OkCancel) != Answer::Ok) {
        return tellFailure(run, DriveFailure::of(Failure::Cancelled));
    }
    // Unmounted first through the mount service, so that the desktop's folder and file manager follow.
    const std::string& volume = drive.device.SecuredDriveName;
    const MountOutput output = mountOutput(run);
    if (const int unmounted = unmountBeforeLock(run.platform.mounter(), volume, output); unmounted != kExitDone) {
        return unmounted;
    }
    const Outcome<Done> locked = lock(run.services, drive);
    if (!locked) {
        // Mounted still (no mount service, or a mount it does not manage): who holds it, where that can be told.
        if (locked.failedWith(Failure::VolumeInUse)) {
            for (const std::string& point : run.platform.mounter().mountPoints(volume)) {
                const std::vector<ProcessHolder> holders = run.platform.mounter().holdersOf(point);
                if (!holders.empty()) return refuseBusyArea(output, point, holders);
            }
        }
        return tellFailure(run, locked.failure());
    }
    printFreshStatus(run);
    return kExitDone;
}

int showHint(CliRun& run) {
    const int selectedCode = selectDrive(run);
    if (selectedCode != kExitDone) return selectedCode;
    const std::string hint = qv::hint(selected(run));
    if (run.options.json) {
        run.out << JsonObject().text("label", selectedLabel(run)).text("hint", hint).str() << '\n';
    } else {
        run.out << areaNames(run.texts).passwordHint << ": " << terminalSafe(hint) << '\n';  // the drive's bytes
    }
    return kExitDone;
}

int lockAllDrives(CliRun& run) {
    if (const int listed = buildDriveList(run); listed != kExitDone) return listed;
    std::vector<DriveRecord*> listed;
    for (const ListedDrive& drive : run.listed.drives) listed.push_back(&run.drives[drive.slot]);
    const LockAllOutcome outcome = lockAll(run.services, listed, LockAllMode::Command);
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
    const bool emulated = emulatedDrives(run);
    if (outcome.count(DriveLock::InUse) != 0) {
        run.err << "quenvault-cli: " << outcome.count(DriveLock::InUse)
                << " drive(s) were kept by another program for the whole wait and are left as they were\n";
    }
    if (outcome.count(DriveLock::VolumeInUse) != 0) {
        run.err << "quenvault-cli: " << failureText(DriveFailure::of(Failure::VolumeInUse), emulated) << '\n';
    }
    if (refused != 0) {
        run.err << "quenvault-cli: " << refused << (emulated ? " emulated" : "") << " drive(s) refused the lock\n";
        return kExitDeviceError;
    }
    return inUse != 0 ? kExitDriveInUse : kExitDone;
}

}  // namespace qv::cli
