// Listing drives, selecting one, and showing its Status page.
#include "cli/CliRun.h"
#include "cli/ExitCodes.h"
#include "cli/JsonText.h"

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
        .str();
}

void printStatusText(CliRun& run, const DriveStatus& status) {
    const StatusText lines = statusText(status, run.main.services().texts);
    run.out << run.view.selectedDeviceText() << '\n'
            << "  " << lines.capacityLine << '\n'
            << "  " << lines.protectedName << ": " << lines.protectedSize << '\n'
            << "  " << lines.freeName << ": " << lines.freeSize << '\n'
            << "  " << lines.passwordLine << '\n'
            << "  " << lines.areaLine << '\n';
}

bool matchesDrive(const DeviceEntry& device, const std::string& label, const std::string& wanted) {
    return label == wanted || trimmedLabel(label) == wanted || device.DriveName == wanted || device.PublicDriveName == wanted ||
           (!device.SecuredDriveName.empty() && device.SecuredDriveName == wanted);
}

}  // namespace

std::string selectedLabel(const CliRun& run) { return trimmedLabel(run.view.selectedDeviceText()); }

int buildDriveList(CliRun& run) {
    run.prompter.setMuted(true);
    run.main.USBDeviceChange();
    run.prompter.setMuted(false);
    if (run.view.deviceCount() > 0) return kExitDone;
    const std::string problem = run.platform.problem();
    if (!problem.empty()) {
        run.err << "quenvault-cli: " << problem << '\n';
        return kExitDeviceError;
    }
    run.err << "quenvault-cli: no supported drive is plugged in\n";
    return kExitNoDrive;
}

int selectDrive(CliRun& run) {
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
    // Reads the area map again; tells when the drive does not answer.
    const DriveStatus status = run.main.setTSStatus();
    if (status.state == StatusState::NotAnswering || run.main.selectedDrive() == nullptr) return kExitDeviceError;
    return kExitDone;
}

void printStatus(CliRun& run) {
    const DriveStatus& status = run.main.shownStatus();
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
        run.prompter.setMuted(true);
        run.view.selectDevice(item);
        run.main.CBDeviceChange();
        run.prompter.setMuted(false);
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
