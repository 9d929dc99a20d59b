// Opening and closing the Protected Area, the password hint, and locking
// every listed drive.
#include "cli/CliRun.h"
#include "device/VendorCommands.h"
#include "cli/ExitCodes.h"
#include "cli/JsonText.h"
#include "cli/PasswordSupply.h"

namespace qv::cli {

namespace {

// The drive has a Protected Area the Status page can lock or unlock.
bool hasProtectedArea(const DriveRecord& drive) {
    return drive.areaMap.type3.size != 0 && !drive.device.SecuredDriveName.empty();
}

int noProtectedArea(CliRun& run) {
    run.err << "quenvault-cli: this drive has no Protected Area; divide it with \"setup\" first\n";
    return kExitUsage;
}

void note(CliRun& run, const std::string& text) { (run.options.json ? run.err : run.out) << text << '\n'; }

}  // namespace

int unlockDrive(CliRun& run) {
    const int selected = selectDrive(run);
    if (selected != kExitDone) return selected;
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
    std::optional<PasswordSupply> supply = PasswordSupply::open(run.options.passwordFile, "Password: ", error);
    if (!supply) {
        run.err << "quenvault-cli: " << error << '\n';
        return kExitUsage;
    }

    run.main.LabelStatusLockUnlockClick();  // the Login page
    if (run.view.currentPage() != Page::Login) {
        if (sawMessage(run, "KLVS26")) return kExitAttemptsExhausted;
        return kExitDeviceError;
    }
    for (;;) {
        std::optional<SecretLine> password = supply->next();
        if (!password) {
            run.err << "quenvault-cli: no password to try; give --password-file FILE or run on a terminal\n";
            return kExitUsage;
        }
        run.prompter.forget();
        run.view.setCaption(Control::Edit5Password, password->text());
        password.reset();
        run.main.LabelLoginClick();
        run.view.setCaption(Control::Edit5Password, "");
        if (record.areaState == kAreaUnlocked && !sawMessage(run, "KLVS31")) {
            printStatus(run);
            return kExitDone;
        }
        if (sawMessage(run, "KLVS26")) return kExitAttemptsExhausted;
        if (!sawMessage(run, "KLVS23")) return kExitDeviceError;
        if (!supply->mayAskAgain()) return kExitWrongPassword;
    }
}

int lockDrive(CliRun& run) {
    const int selected = selectDrive(run);
    if (selected != kExitDone) return selected;
    const DriveRecord& drive = *run.main.selectedDrive();
    if (!hasProtectedArea(drive)) return noProtectedArea(run);
    const SecurityRecord& record = drive.security;
    if (record.areaState != kAreaUnlocked) {
        note(run, "The Protected Area is locked already.");
        printStatus(run);
        return kExitDone;
    }
    run.main.LabelStatusLockUnlockClick();  // asks first
    if (run.prompter.cancelled()) return kExitCancelled;
    if (sawMessage(run, "KLVS31") || record.areaState == kAreaUnlocked) return kExitDeviceError;
    printStatus(run);
    return kExitDone;
}

int showHint(CliRun& run) {
    const int selected = selectDrive(run);
    if (selected != kExitDone) return selected;
    run.main.Label1ForgetPasswordClick();
    const std::string hint = run.view.text(Control::Label1PasswordHint);
    if (run.options.json) {
        run.out << JsonObject().text("label", selectedLabel(run)).text("hint", hint).str() << '\n';
    } else {
        run.out << run.main.text("KLVS10") << ": " << hint << '\n';
    }
    return kExitDone;
}

int lockAllDrives(CliRun& run) {
    if (const int listed = buildDriveList(run); listed != kExitDone) return listed;
    const int drives = run.view.deviceCount();
    const int refused = run.main.LockAllListedDrives();
    if (run.options.json) {
        run.out << JsonObject()
                       .raw("drives", std::to_string(drives))
                       .raw("refused", std::to_string(refused))
                       .str()
                << '\n';
    } else {
        run.out << "Locked the Protected Area of " << (drives - refused) << " of " << drives << " listed drive(s).\n";
    }
    if (refused == 0) return kExitDone;
    run.main.showMessage("KLVS31");
    return kExitDeviceError;
}

}  // namespace qv::cli
