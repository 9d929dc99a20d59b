// Listing drives, selecting one, and showing its Status page.
#include <charconv>

#include "cli/CliRun.h"
#include "cli/ExitCodes.h"
#include "cli/JsonText.h"

namespace qv::cli {

namespace {

// A size line's number ("2047 MB"); nullopt for "N/A".
std::optional<std::uint64_t> megabytesIn(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || std::string_view(end, static_cast<std::size_t>(text.data() + text.size() - end)) != " MB") {
        return std::nullopt;
    }
    return value;
}

// Labels end in a blank when the drive has a unit name; the blank is not part of the name.
std::string trimmedLabel(std::string label) {
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
}

std::string afterPrefix(const std::string& text, const std::string& prefix) {
    return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

struct StatusFacts {
    std::string label;
    std::vector<std::string> driveNames;
    std::optional<std::uint64_t> capacityMb;
    std::optional<std::uint64_t> protectedMb;
    std::optional<std::uint64_t> freeMb;
    std::string password;       // "set" or "not set"
    std::string protectedArea;  // "locked", "unlocked" or "n/a"
};

// What the Status page shows for the selected drive.
StatusFacts readStatusPage(const CliRun& run) {
    const TFm_Main& main = run.main;
    StatusFacts facts;
    facts.label = selectedLabel(run);
    if (const DriveRecord* drive = run.main.selectedDrive()) {
        const DeviceEntry& device = drive->device;
        facts.driveNames.push_back(device.PublicDriveName.empty() ? device.DriveName : device.PublicDriveName);
        if (!device.SecuredDriveName.empty()) facts.driveNames.push_back(device.SecuredDriveName);
    }
    facts.capacityMb = megabytesIn(afterPrefix(run.view.text(Control::Label0TotalSize), main.text("KLVUI07")));
    facts.protectedMb = megabytesIn(run.view.text(Control::Label0PrivateSize));
    facts.freeMb = megabytesIn(run.view.text(Control::Label0PublicSize));
    const std::string password = afterPrefix(run.view.text(Control::LabelStatusPasswordDesc), main.text("KLVUI0D"));
    facts.password = password == main.text("KLVUI0F") ? "set" : "not set";
    const std::string area = afterPrefix(run.view.text(Control::LabelStatusPrivateZoneDesc), main.text("KLVUI0E"));
    facts.protectedArea = area == main.text("KLVUI0H") ? "locked" : area == main.text("KLVUI0I") ? "unlocked" : "n/a";
    return facts;
}

std::string statusJson(const StatusFacts& f) {
    return JsonObject()
        .text("label", f.label)
        .raw("drive_names", jsonStrings(f.driveNames))
        .raw("capacity_mb", jsonNumber(f.capacityMb))
        .raw("protected_mb", jsonNumber(f.protectedMb))
        .raw("free_mb", jsonNumber(f.freeMb))
        .text("password", f.password)
        .text("protected_area", f.protectedArea)
        .str();
}

void printStatusText(const CliRun& run) {
    const CliView& view = run.view;
    run.out << view.selectedDeviceText() << '\n'
            << "  " << view.text(Control::Label0TotalSize) << '\n'
            << "  " << run.main.text("KLVS05") << ": " << view.text(Control::Label0PrivateSize) << '\n'
            << "  " << run.main.text("KLVS02") << ": " << view.text(Control::Label0PublicSize) << '\n'
            << "  " << view.text(Control::LabelStatusPasswordDesc) << '\n'
            << "  " << view.text(Control::LabelStatusPrivateZoneDesc) << '\n';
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
    run.prompter.forget();
    if (run.view.deviceCount() > 0) return kExitDone;
    const std::string problem = run.platform.problem();
    if (!problem.empty()) {
        run.err << "quenvault-cli: " << problem << '\n';
        return kExitDeviceError;
    }
    run.err << "quenvault-cli: no supported drive is plugged in\n";
    return kExitNoDrive;
}

bool sawMessage(const CliRun& run, std::string_view key) { return run.prompter.saw(run.main.text(key)); }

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
        run.prompter.forget();
    }
    run.main.setTSStatus();  // reads the area map again; tells when the drive does not answer
    if (sawMessage(run, "KLVUI0R") || run.main.selectedDrive() == nullptr) return kExitDeviceError;
    return kExitDone;
}

void printStatus(CliRun& run) {
    if (run.options.json) {
        run.out << statusJson(readStatusPage(run)) << '\n';
    } else {
        printStatusText(run);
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
        run.prompter.forget();
        run.main.setTSStatus();
        if (sawMessage(run, "KLVUI0R")) result = kExitDeviceError;
        if (run.options.json) {
            objects.push_back(statusJson(readStatusPage(run)));
        } else {
            printStatusText(run);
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
