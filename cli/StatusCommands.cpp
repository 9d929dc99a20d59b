// Listing drives, selecting one, and showing its Status page.
#include "app/StatusText.h"
#include "app/WindowTexts.h"
#include "cli/CliRun.h"
#include "cli/ExitCodes.h"
#include "cli/FailureText.h"
#include "cli/JsonText.h"
#include "cli/TerminalText.h"
#include "operations/DriveSession.h"
#include "operations/Selection.h"
#include "operations/Status.h"
#include "operations/StatusSizes.h"
#include "platform/emulator/EmulatorPlatform.h"

namespace qv::cli {

namespace {

// Labels end in a blank when the drive has a unit name; the blank is not part of the name.
std::string trimmedLabel(std::string label) {
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
}

// The part of a label that a setup or an unlock leaves as it is: "Disk (sdb)"
// of "Disk (sdb) (Unknow)" and of "Disk (sdb) (sdc) ". Empty when the first
// unit has no name, which tells no drive apart.
std::string stableLabelPart(std::string_view label) {
    constexpr std::string_view kDisk = "Disk (";
    if (!label.starts_with(kDisk)) return {};
    const std::size_t end = label.find(')', kDisk.size());
    if (end == std::string_view::npos) return {};
    const std::string_view part = label.substr(0, end + 1);
    return part == "Disk (Unknow)" ? std::string() : std::string(part);
}

int listedCount(const CliRun& run) { return static_cast<int>(run.listed.drives.size()); }

// The device of a listed item.
const DeviceEntry& deviceOfItem(const CliRun& run, int item) {
    return run.drives[run.listed.drives.at(static_cast<std::size_t>(item)).slot].device;
}

std::string labelOfItem(const CliRun& run, int item) {
    return trimmedLabel(run.listed.drives.at(static_cast<std::size_t>(item)).label);
}

// The selected drive's label as listed, with its trailing blank; empty when none is selected.
std::string selectedListedLabel(const CliRun& run) {
    return run.item && *run.item < run.listed.drives.size() ? run.listed.drives[*run.item].label : std::string();
}

std::string selectedId(CliRun& run) {
    const DriveRecord* drive = selectedDrive(run);
    return drive != nullptr ? drive->device.DriveId : std::string();
}

// The selected drive's unit names: the Free Area's first, then the Protected Area's.
std::vector<std::string> driveNames(CliRun& run) {
    std::vector<std::string> names;
    if (const DriveRecord* drive = selectedDrive(run)) {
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

// The first place an area's volume is mounted; empty when it is not (or has no volume).
std::string mountPointOf(CliRun& run, const std::string& volume) {
    if (volume.empty()) return {};
    const std::vector<std::string> points = run.platform.mounter().mountPoints(volume);
    return points.empty() ? std::string() : points.front();
}

struct AreaMountPoints {
    std::string freeArea;
    std::string protectedArea;
};

AreaMountPoints areaMountPoints(CliRun& run) {
    const DriveRecord* drive = selectedDrive(run);
    if (drive == nullptr) return {};
    return {mountPointOf(run, drive->device.PublicDriveName), mountPointOf(run, drive->device.SecuredDriveName)};
}

std::string jsonTextOrNull(const std::string& text) { return text.empty() ? "null" : jsonString(text); }

std::string statusJson(CliRun& run, const DriveStatus& status) {
    const AreaMountPoints mounts = areaMountPoints(run);
    JsonObject object;
    object.text("label", selectedLabel(run))
        .text("id", selectedId(run))
        .raw("drive_names", jsonStrings(driveNames(run)))
        .raw("capacity_mb", jsonNumber(wholeMegabytes(status.capacitySectors)))
        .raw("protected_mb", jsonNumber(wholeMegabytes(status.protectedSectors)))
        .raw("free_mb", jsonNumber(wholeMegabytes(status.freeSectors)))
        .text("password", passwordWord(status))
        .text("protected_area", areaWord(status.protectedArea))
        .raw("needs_setup", status.state == StatusState::NeedsSetup ? "true" : "false")
        .raw("free_mount_point", jsonTextOrNull(mounts.freeArea))
        .raw("protected_mount_point", jsonTextOrNull(mounts.protectedArea));
    if (run.mountPoint) object.raw("mount_point", jsonTextOrNull(*run.mountPoint));
    return object.str();
}

void printStatusText(CliRun& run, const DriveStatus& status) {
    const StatusText lines = statusText(status, run.texts);
    run.out << terminalSafe(selectedListedLabel(run)) << '\n';
    if (const std::string id = selectedId(run); !id.empty()) run.out << "  Drive id: " << id << '\n';
    run.out << "  " << lines.capacityLine << '\n'
            << "  " << lines.protectedName << ": " << lines.protectedSize << '\n'
            << "  " << lines.freeName << ": " << lines.freeSize << '\n'
            << "  " << lines.passwordLine << '\n'
            << "  " << lines.areaLine << '\n';
    const AreaMountPoints mounts = areaMountPoints(run);
    if (!mounts.protectedArea.empty())
        run.out << "  " << lines.protectedName << " mounted at " << terminalSafe(mounts.protectedArea) << '\n';
    if (!mounts.freeArea.empty())
        run.out << "  " << lines.freeName << " mounted at " << terminalSafe(mounts.freeArea) << '\n';
    if (!lines.noticeLine.empty()) run.out << "  " << lines.noticeLine << '\n';
}

// A drive that was listed but did not answer when it was read.
std::string notAnsweringText(const CliRun& run) {
    const std::string label = trimmedLabel(selectedListedLabel(run));
    const std::string prefix = label.empty() ? "" : terminalSafe(label) + ": ";
    return prefix + (emulatedDrives(run) ? "the emulated drive does not answer; unplug it and plug it in again"
                                         : "the drive does not answer; pull it out and plug it in again");
}

// Another program kept a drive for the whole wait.
int driveInUse(CliRun& run, const std::string& label = {}) {
    run.err << "quenvault-cli: " << (label.empty() ? "" : terminalSafe(label) + ": ") << driveInUseText(run.texts)
            << '\n';
    return kExitDriveInUse;
}

// The selection's read-out of the selected drive: its record read anew, then
// its status. A drive that does not answer is told on the error stream.
DriveStatus readSelectedDrive(CliRun& run) {
    DriveRecord* drive = selectedDrive(run);
    if (drive == nullptr) return DriveStatus{};
    if (readDrive(run.services, *drive).failedWith(Failure::DriveInUse)) {
        driveInUse(run);
        DriveStatus inUse;
        inUse.state = StatusState::DriveInUse;
        return inUse;
    }
    const DriveStatus status = shownStatusOf(qv::status(run.services, *drive));
    if (status.state == StatusState::DriveInUse) driveInUse(run);
    if (status.state == StatusState::NotAnswering) run.err << "quenvault-cli: " << notAnsweringText(run) << '\n';
    return status;
}

// Holds the drive named so for the rest of the run (nothing is held when no drive has that name).
int holdDrive(CliRun& run, std::string_view name) {
    DriveSessionLock lock(run.services.driveLocks, LockTarget::Volume, name);
    if (lock.inUse()) return driveInUse(run);
    if (lock.held()) run.session.emplace(std::move(lock));
    return kExitDone;
}

// --drive names a drive by its id, its label (as listed now or before a
// setup or an unlock changed its second unit), the label's lasting part, or
// one of its units' names.
bool matchesDrive(const DeviceEntry& device, const std::string& label, const std::string& wanted) {
    if (wanted.empty()) return false;
    const std::string stable = stableLabelPart(label);
    return (!device.DriveId.empty() && device.DriveId == wanted) || label == wanted || trimmedLabel(label) == wanted ||
           device.DriveName == wanted || device.PublicDriveName == wanted ||
           (!device.SecuredDriveName.empty() && device.SecuredDriveName == wanted) ||
           (!stable.empty() && stable == stableLabelPart(wanted));
}

const char* verbOf(Command command) {
    switch (command) {
        case Command::Unlock: return "unlock";
        case Command::Lock: return "lock";
        case Command::Passwd: return "set the password of";
        case Command::Hint: return "show the hint of";
        case Command::Setup: return "divide";
        case Command::Format: return "format";
        default: break;
    }
    return "use";
}

std::string jsonList(const std::vector<std::string>& objects) {
    std::string list;
    for (const std::string& o : objects) list += (list.empty() ? "" : ",") + o;
    return "[" + list + "]";
}

// With more than one supported drive plugged in, a command that opens or
// changes one needs it named: none is taken for granted. Each drive is told
// with its label and its id (and, with --json, listed in the document).
int refuseUnnamedDrive(CliRun& run) {
    const int count = listedCount(run);
    run.err << "quenvault-cli: " << count << " drives are plugged in:\n";
    std::vector<std::string> objects;
    for (int item = 0; item < count; ++item) {
        const std::string id = deviceOfItem(run, item).DriveId;
        const std::string label = labelOfItem(run, item);
        run.err << "  " << terminalSafe(label) << (id.empty() ? "" : "  --drive " + id) << '\n';
        objects.push_back(JsonObject().text("label", label).text("id", id).str());
    }
    run.err << "quenvault-cli: name the one to " << verbOf(run.options.command)
            << " with --drive ID or --drive LABEL (see \"quenvault-cli list\")\n";
    if (run.options.json) run.out << "{\"drives\":" << jsonList(objects) << "}\n";
    return kExitUsage;
}

// Reads every listed drive in turn, each held while it is read (one another
// program keeps is told and left out), and hands each one's status to shown
// while it is the selected drive. The exit code tells the worst that happened.
template <typename Shown>
int readEachDrive(CliRun& run, Shown shown) {
    int result = kExitDone;
    for (int item = 0; item < listedCount(run); ++item) {
        const DriveSessionLock held(run.services.driveLocks, LockTarget::Volume, deviceOfItem(run, item).DriveName);
        if (held.inUse()) {
            result = driveInUse(run, labelOfItem(run, item));
            continue;
        }
        run.item = static_cast<std::size_t>(item);
        if (run.options.completing) {  // what --drive takes: the names only
            shown(nullptr);
            continue;
        }
        const DriveStatus status = readSelectedDrive(run);
        if (status.state == StatusState::NotAnswering) result = kExitDeviceError;
        if (status.state == StatusState::DriveInUse) result = kExitDriveInUse;
        shown(&status);
    }
    return result;
}

// status without --drive with several drives: each drive's block; in JSON the
// first drive's fields, as with one drive, and all of them in "drives".
int showEveryStatus(CliRun& run) {
    std::vector<std::string> objects;
    const int result = readEachDrive(run, [&run, &objects](const DriveStatus* status) {
        if (status == nullptr) return;
        if (run.options.json) {
            objects.push_back(statusJson(run, *status));
        } else {
            printStatusText(run, *status);
        }
    });
    if (run.options.json) {
        std::string first = objects.empty() ? std::string("{}") : objects.front();
        first.pop_back();
        run.out << first << (first == "{" ? "" : ",") << "\"drives\":" << jsonList(objects) << "}\n";
    }
    return result;
}

// selectDrive once the list is built.
int selectListedDrive(CliRun& run) {
    if (!run.options.drive && listedCount(run) > 1) return refuseUnnamedDrive(run);
    int item = 0;
    if (run.options.drive) {
        item = -1;
        for (int i = 0; i < listedCount(run) && item < 0; ++i) {
            const std::string& label = run.listed.drives[static_cast<std::size_t>(i)].label;
            if (matchesDrive(deviceOfItem(run, i), label, *run.options.drive)) item = i;
        }
        if (item < 0) {
            run.err << "quenvault-cli: no listed drive is called \"" << terminalSafe(*run.options.drive)
                    << "\" (\"quenvault-cli list\" tells their ids and labels)\n";
            return kExitNoDrive;
        }
    }
    run.item = static_cast<std::size_t>(item);
    if (!run.session) {
        const DriveRecord* drive = selectedDrive(run);
        if (drive == nullptr) return kExitDeviceError;
        const std::string driveName = drive->device.DriveName;
        if (const int held = holdDrive(run, driveName); held != kExitDone) return held;
        if (const int listed = buildDriveList(run); listed != kExitDone) return listed;
        const DriveRecord* again = selectedDrive(run);
        if (again == nullptr || again->device.DriveName != driveName) {
            run.err << "quenvault-cli: the drive went away\n";
            return kExitNoDrive;
        }
    }
    // Reads the drive, now held; tells when it does not answer.
    run.shown = readSelectedDrive(run);
    if (run.shown.state == StatusState::DriveInUse) return kExitDriveInUse;
    if (run.shown.state == StatusState::NotAnswering || selectedDrive(run) == nullptr) return kExitDeviceError;
    return kExitDone;
}

}  // namespace

std::uint64_t waitsGivenUp(const CliRun& run) {
    const DriveLocks* locks = run.services.driveLocks;
    return locks != nullptr ? locks->givenUp() : 0;
}

DriveRecord* selectedDrive(CliRun& run) {
    if (!run.item || *run.item >= run.listed.drives.size()) return nullptr;
    DriveRecord& drive = run.drives[run.listed.drives[*run.item].slot];
    return drive.device.DiskInterfacePath.empty() ? nullptr : &drive;
}

std::string selectedLabel(const CliRun& run) { return trimmedLabel(selectedListedLabel(run)); }

int buildDriveList(CliRun& run) {
    std::string remembered;
    if (const DriveRecord* drive = selectedDrive(run)) remembered = drive->device.DriveName;
    const Outcome<DriveList> listed = listDrives(run.services, run.drives);
    if (!listed) return driveInUse(run);
    run.listed = listed.value();
    run.item.reset();
    // The drive selected before stays selected; else the first.
    for (std::size_t item = 0; item < run.listed.drives.size(); ++item) {
        if (run.drives[run.listed.drives[item].slot].device.DriveName == remembered) run.item = item;
    }
    if (!run.item && !run.listed.drives.empty()) run.item = 0;
    if (!run.listed.drives.empty()) return kExitDone;
    const std::string problem = run.platform.problem();
    if (!problem.empty()) {
        run.err << "quenvault-cli: " << problem << '\n';
        return kExitDeviceError;
    }
    if (run.listed.unanswered > 0) {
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
    return selectListedDrive(run);
}

void printStatus(CliRun& run) { printStatus(run, run.shown); }

void printFreshStatus(CliRun& run) {
    DriveRecord* drive = selectedDrive(run);
    printStatus(run, drive == nullptr ? DriveStatus{} : shownStatusOf(status(run.services, *drive)));
}

bool emulatedDrives(const CliRun& run) { return emulatorFolder(run.options.emulatorDir).has_value(); }

int tellFailure(CliRun& run, const DriveFailure& failure) {
    run.failure = failure;
    run.err << "quenvault-cli: " << failureText(failure, emulatedDrives(run)) << '\n';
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
    if (!run.options.drive) {
        if (const int listed = buildDriveList(run); listed != kExitDone) return listed;
        if (listedCount(run) > 1) return showEveryStatus(run);
    }
    const int selected = run.options.drive ? selectDrive(run) : selectListedDrive(run);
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
    const int result = readEachDrive(run, [&run, &objects](const DriveStatus* status) {
        if (status == nullptr) {  // completing: what --drive takes
            // Not the id: bash splits a word at its colons.
            run.out << selectedLabel(run) << '\n';
            for (const std::string& name : driveNames(run)) run.out << name << '\n';
        } else if (run.options.json) {
            objects.push_back(statusJson(run, *status));
        } else {
            printStatusText(run, *status);
        }
    });
    if (run.options.json) run.out << "{\"drives\":" << jsonList(objects) << "}\n";
    return result;
}

}  // namespace qv::cli
