// Listing drives, selecting one, and showing its Status page.
#include "app/WindowTexts.h"
#include "cli/CliRun.h"
#include "cli/ExitCodes.h"
#include "cli/FailureText.h"
#include "operations/Status.h"
#include "cli/JsonText.h"
#include "cli/TerminalText.h"

namespace qv::cli {

namespace {

// Labels end in a blank when the drive has a unit name; the blank is not part of the name.
std::string trimmedLabel(std::string label) {
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
}

// The selected drive's unit names: the Free Area's first, then the Protected Area's.
std::vector<std::string> driveNames(CliRun& run) {
    std::vector<std::string> names;
    if (const DriveRecord* drive = run.main.selectedDrive()) {
        const DeviceEntry& device = drive->device;
        names.push_back(device.PublicDriveName.empty() ? device.DriveName : device.PublicDriveName);
        if (!device.SecuredDriveName.empty()) names.push_back(device.SecuredDriveName);
    }
    return names;
}

std::optional<std::uint64_t> wholeMegabytes(const std::optional<std::uint32_t>& sectors) {
    if (!sectors) return std::nullopt;
    return *sectors / kSectorsPerMiB;
}

std::string passwordWord(const DriveStatus& status) {
    if (!status.passwordSet) return "unknown";
    return *status.passwordSet ? "set" : "not set";
}

std::string areaWord(AreaAccess access) {
    switch (access) {
        case AreaAccess::Locked: return "locked";
        case AreaAccess::Unlocked: return "unlocked";
        case AreaAccess::Absent: return "n/a";
        case AreaAccess::Unknown: break;
    }
    return "unknown";
}

std::string statusJson(CliRun& run, const DriveStatus& status) {
    return JsonObject()
        .text("label", selectedLabel(run))
        .raw("drive_names", jsonStrings(driveNames(run)))
        .raw("capacity_mb", jsonNumber(wholeMegabytes(status.capacitySectors)))
        .raw("protected_mb", jsonNumber(wholeMegabytes(status.protectedSectors)))
        .raw("free_mb", jsonNumber(wholeMegabytes(status.freeSectors)))
        .text("password", passwordWord(status))
        .text("protected_area", areaWord(status.protectedArea))
        .raw("needs_setup", status.state == StatusState::NeedsSetup ? "true" : "false")
        .str();
}

void printStatusText(CliRun& run, const DriveStatus& status) {
    const StatusText lines = statusText(status, run.main.services().texts);
    run.out << terminalSafe(run.view.selectedDeviceText()) << '\n'
            << "  " << lines.capacityLine << '\n'
            << "  " << lines.protectedName << ": " << lines.protectedSize << '\n'
            << "  " << lines.freeName << ": " << lines.freeSize << '\n'
            << "  " << lines.passwordLine << '\n'
            << "  " << lines.areaLine << '\n';
    if (!lines.noticeLine.empty()) run.out << "  " << lines.noticeLine << '\n';
}

// Another program kept a drive for the whole wait.
int driveInUse(CliRun& run, const std::string& label = {}) {
    run.err << "quenvault-cli: " << (label.empty() ? "" : terminalSafe(label) + ": ")
            << driveInUseText(run.main.services().texts) << '\n';
    return kExitDriveInUse;
}

// Holds the drive named so for the rest of the run (nothing is held when no drive has that name).
int holdDrive(CliRun& run, std::string_view name) {
    DriveSessionLock lock(run.main.services().driveLocks, LockTarget::Volume, name);
    if (lock.inUse()) return driveInUse(run);
    if (lock.held()) run.session.emplace(std::move(lock));
    return kExitDone;
}

bool matchesDrive(const DeviceEntry& device, const std::string& label, const std::string& wanted) {
    return label == wanted || trimmedLabel(label) == wanted || device.DriveName == wanted ||
           device.PublicDriveName == wanted || (!device.SecuredDriveName.empty() && device.SecuredDriveName == wanted);
}

}  // namespace

std::uint64_t waitsGivenUp(const CliRun& run) {
    const DriveLocks* locks = run.main.services().driveLocks;
    return locks != nullptr ? locks->givenUp() : 0;
}

std::string selectedLabel(const CliRun& run) { return trimmedLabel(run.view.selectedDeviceText()); }

int buildDriveList(CliRun& run) {
    const std::uint64_t givenUpBefore = waitsGivenUp(run);
    run.prompter.setMuted(true);
    run.main.USBDeviceChange();
    run.prompter.setMuted(false);
    if (waitsGivenUp(run) != givenUpBefore) return driveInUse(run);
    if (run.view.deviceCount() > 0) return kExitDone;
    const std::string problem = run.platform.problem();
    if (!problem.empty()) {
        run.err << "quenvault-cli: " << problem << '\n';
        return kExitDeviceError;
    }
    if (run.main.unansweredDriveCount() > 0) {
        // Its USB identifiers are this program's, but it did not answer the
        // inquiry even when asked again: not "no drive".
        run.err << "quenvault-cli: a drive with this program's USB identifiers is plugged in but did not answer; "
                   "unplug it and plug it in again\n";
        return kExitDeviceError;
    }
    run.err << "quenvault-cli: no supported drive is plugged in\n";
    return kExitNoDrive;
}

// One run is one drive session: a drive named by one of its units' names is
// held before anything is read from it; one named by its label, or the first
// drive, as soon as the list tells which it is, and it is then read again,
// since what was read before the lock may be another program's past.
int selectDrive(CliRun& run) {
    if (run.options.drive) {
        if (const int held = holdDrive(run, *run.options.drive); held != kExitDone) return held;
    }
    if (const int listed = buildDriveList(run); listed != kExitDone) return listed;
    int item = 0;
    if (run.options.drive) {
        item = -1;
        const auto& labels = run.view.devices();
        for (int i = 0; i < static_cast<int>(labels.size()) && item < 0; ++i) {
            const std::optional<std::size_t> slot = run.main.drives().slotOfItem(i);
            if (slot && matchesDrive(run.main.drives()[*slot].device, labels[static_cast<std::size_t>(i)],
                                     *run.options.drive)) {
                item = i;
            }
        }
        if (item < 0) {
            run.err << "quenvault-cli: no listed drive is called \"" << *run.options.drive << "\"\n";
            return kExitNoDrive;
        }
    }
    if (item != run.view.selectedDevice()) {
        run.prompter.setMuted(true);
        run.view.selectDevice(item);
        run.main.CBDeviceChange();
        run.prompter.setMuted(false);
    }
    if (!run.session) {
        const DriveRecord* drive = run.main.selectedDrive();
        if (drive == nullptr) return kExitDeviceError;
        const std::string driveName = drive->device.DriveName;
        if (const int held = holdDrive(run, driveName); held != kExitDone) return held;
        if (const int listed = buildDriveList(run); listed != kExitDone) return listed;
        const DriveRecord* again = run.main.selectedDrive();
        if (again == nullptr || again->device.DriveName != driveName) {
            run.err << "quenvault-cli: the drive went away\n";
            return kExitNoDrive;
        }
    }
    // Reads the area map again; tells when the drive does not answer.
    const DriveStatus status = run.main.setTSStatus();
    if (status.state == StatusState::DriveInUse) return kExitDriveInUse;
    if (status.state == StatusState::NotAnswering || run.main.selectedDrive() == nullptr) return kExitDeviceError;
    return kExitDone;
}

void printStatus(CliRun& run) { printStatus(run, run.main.shownStatus()); }

void printFreshStatus(CliRun& run) {
    DriveRecord* drive = run.main.selectedDrive();
    printStatus(run, drive == nullptr ? DriveStatus{} : shownStatusOf(status(run.main.services(), *drive)));
}

int tellFailure(CliRun& run, const DriveFailure& failure) {
    run.err << "quenvault-cli: " << failureText(failure, run.options.emulatorDir.has_value()) << '\n';
    return exitCodeFor(failure.kind);
}

void printStatus(CliRun& run, const DriveStatus& status) {
    if (run.options.json) {
        run.out << statusJson(run, status) << '\n';
    } else {
        printStatusText(run, status);
    }
}

int showStatus(CliRun& run) {
    const int selected = selectDrive(run);
    if (selected != kExitDone) return selected;
    printStatus(run);
    return kExitDone;
}

int listDrives(CliRun& run) {
    if (const int listed = buildDriveList(run); listed != kExitDone) {
        if (run.options.json) run.out << "{\"drives\":[]}\n";
        return listed;
    }
    std::vector<std::string> objects;
    int result = kExitDone;
    for (int item = 0; item < run.view.deviceCount(); ++item) {
        // Each drive is held while it is read; one another program keeps is left out.
        const std::optional<std::size_t> slot = run.main.drives().slotOfItem(item);
        if (!slot) continue;
        const DriveSessionLock held(run.main.services().driveLocks, LockTarget::Volume,
                                    run.main.drives()[*slot].device.DriveName);
        if (held.inUse()) {
            result = driveInUse(run, trimmedLabel(run.view.devices()[static_cast<std::size_t>(item)]));
            continue;
        }
        run.prompter.setMuted(true);
        run.view.selectDevice(item);
        run.main.CBDeviceChange();
        run.prompter.setMuted(false);
        if (run.options.completing) {  // what --drive takes
            run.out << selectedLabel(run) << '\n';
            for (const std::string& name : driveNames(run)) run.out << name << '\n';
            continue;
        }
        const DriveStatus status = run.main.setTSStatus();
        if (status.state == StatusState::NotAnswering) result = kExitDeviceError;
        if (run.options.json) {
            objects.push_back(statusJson(run, status));
        } else {
            printStatusText(run, status);
        }
    }
    if (run.options.json) {
        std::string list;
        for (const std::string& o : objects) list += (list.empty() ? "" : ",") + o;
        run.out << "{\"drives\":[" << list << "]}\n";
    }
    return result;
}

}  // namespace qv::cli
