#include "platform/emulator/EmulatorDeviceTree.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>

#include "emulator/Identity.h"
#include "emulator/ImageDrive.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDevicePathPrefix = "emudisk:";
constexpr std::string_view kHubPath = "emuhub:0";
constexpr std::uint32_t kHubInstance = 1;

bool isCompanionFile(const std::string& fileName) { return fileName.ends_with(".state") || fileName.ends_with(".log"); }

// Volume names keep letters, digits, '_' and '-'; everything else becomes '_'.
std::string volumeNameOf(const fs::path& image) {
    std::string name = image.stem().string();
    for (char& c : name) {
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!keep) c = '_';
    }
    return name.empty() ? "drive" : name;
}

// Stable across scans: FNV-1a of the file name, with room for the units below it.
std::uint32_t instanceOf(const std::string& fileName) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : fileName) h = (h ^ c) * 16777619u;
    return ((h % 0x0FFFFFFFu) + 1) << 4;
}

bool isSupported(const emu::DriveState& s) { return s.kind == emu::DriveKind::Supported; }
// The secured unit is named whenever the drive has a Protected Area, locked
// or not, as a removable disk without a medium keeps its name; a drive
// without one shows the unit nameless.
bool securedUnitNamed(const emu::DriveState& s) { return s.protectedArea.size > 0; }

std::string trimmed(std::span<const std::uint8_t> field) {
    std::string text(field.begin(), field.end());
    const auto end = text.find_last_not_of(" \0", std::string::npos, 2);
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// What the system calls a USB disk: its vendor and product text and " USB Device".
std::string friendlyNameOf(const emu::DriveState& state, emu::Unit unit) {
    const auto inquiry = emu::standardInquiryReply(state, unit);
    const std::span<const std::uint8_t> bytes(inquiry);
    return trimmed(bytes.subspan(8, 8)) + " " + trimmed(bytes.subspan(16, 16)) + " USB Device";
}

std::string parentIdOf(const emu::DriveState& s) {
    return "USB\\VID_" + s.usbVendorId + "&PID_" + s.usbProductId + "\\" + s.serial;
}

std::uint32_t deviceNumberOf(const emu::DriveState& s, emu::Unit unit) {
    return s.deviceNumber * 2 + (unit == emu::Unit::Secured ? 1 : 0);
}

std::vector<fs::path> imagesIn(const std::string& folder) {
    std::vector<fs::path> images;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (isCompanionFile(path.filename().string())) continue;
        std::error_code statEc;
        if (!it->is_regular_file(statEc) || !fs::is_regular_file(emu::statePath(path.string()), statEc)) continue;
        images.push_back(path);
    }
    std::sort(images.begin(), images.end());
    return images;
}

StorageDeviceFacts unitFacts(const EmulatedDrive& drive, emu::Unit unit) {
    const bool secured = unit == emu::Unit::Secured;
    StorageDeviceFacts facts;
    facts.interfacePath =
        EmulatorDeviceTree::devicePath(secured ? EmulatorDeviceTree::securedVolumeName(drive.name) : drive.name);
    facts.deviceNumber = deviceNumberOf(drive.state, unit);
    facts.kind = kDriveFixed;
    facts.friendlyName = friendlyNameOf(drive.state, unit);
    facts.deviceInstance = drive.instance + (secured ? 2 : 1);
    facts.parentInstance = drive.instance;
    facts.parentInstanceId = parentIdOf(drive.state);
    // An emulated drive is its image, whatever serial number it was made with.
    facts.driveId = "emu:" + fs::path(drive.imagePath).filename().string();
    return facts;
}

// A folder whose entries changed this recently may change again within the
// same tick of the file system's clock without its time showing it.
constexpr auto kSettledAfter = std::chrono::milliseconds(100);

// The drive in an image as it is now; nullopt when it cannot be read or has vanished.
std::optional<emu::DriveState> stateNow(const std::string& imagePath, const Config& config) {
    auto drive = emu::ImageDrive::open(imagePath, config, nullptr);
    if (!drive) return std::nullopt;
    auto state = drive->snapshot();
    if (!state || state->faults.vanished) return std::nullopt;
    return state;
}

// A unit a name stands for, before its drive's state says whether it is there.
struct Candidate {
    const EmulatedDrive* drive = nullptr;
    emu::Unit unit = emu::Unit::Free;
};

std::optional<Candidate> candidateIn(const std::vector<EmulatedDrive>& drives, std::string_view unitName) {
    for (const EmulatedDrive& drive : drives) {
        if (unitName == drive.name) return Candidate{&drive, emu::Unit::Free};
        if (isSupported(drive.state) && unitName == EmulatorDeviceTree::securedVolumeName(drive.name)) {
            return Candidate{&drive, emu::Unit::Secured};
        }
    }
    return std::nullopt;
}

// The device is always there; the secured unit's volume only with a Protected Area.
bool unitThere(const emu::DriveState& state, emu::Unit unit, bool byVolumeName) {
    if (unit == emu::Unit::Free) return true;
    return isSupported(state) && (!byVolumeName || securedUnitNamed(state));
}

}  // namespace

EmulatorDeviceTree::DriveList EmulatorDeviceTree::readFolder() const {
    std::error_code timeError;
    const fs::file_time_type folderTime = fs::last_write_time(folder_, timeError);
    const fs::file_time_type startedAt = fs::file_time_type::clock::now();
    ++readings_;
    auto drives = std::make_shared<std::vector<EmulatedDrive>>();
    std::set<std::string> names;
    for (const fs::path& image : imagesIn(folder_)) {
        auto drive = emu::ImageDrive::open(image.string(), config_, nullptr);
        if (!drive) continue;
        auto state = drive->snapshot();
        if (!state || state->faults.vanished) continue;
        std::string name = volumeNameOf(image);
        for (int n = 2; names.count(name) != 0; ++n) name = volumeNameOf(image) + "-" + std::to_string(n);
        names.insert(name);
        drives->push_back({image.string(), name, instanceOf(image.filename().string()), *state});
    }
    lastDrives_ = drives;
    lastFolderTime_ = folderTime;
    lastTrusted_ = !timeError && folderTime + kSettledAfter < startedAt;
    return drives;
}

EmulatorDeviceTree::DriveList EmulatorDeviceTree::lastReadingStillValid() const {
    if (!lastDrives_ || !lastTrusted_) return nullptr;
    std::error_code error;
    const fs::file_time_type folderTime = fs::last_write_time(folder_, error);
    if (error || folderTime != lastFolderTime_) return nullptr;
    return lastDrives_;
}

std::optional<EmulatedDrive> EmulatorDeviceTree::driveNow(std::string_view driveName) const {
    if (passDepth_ == 0) {
        if (const DriveList last = lastReadingStillValid()) {
            for (const EmulatedDrive& drive : *last) {
                if (drive.name != driveName) continue;
                // A drive that cannot be read now may leave its name to another image.
                std::optional<emu::DriveState> state = stateNow(drive.imagePath, config_);
                if (!state) break;
                EmulatedDrive now = drive;
                now.state = std::move(*state);
                return now;
            }
        }
    }
    const DriveList drives = present();
    for (const EmulatedDrive& drive : *drives) {
        if (drive.name == driveName) return drive;
    }
    return std::nullopt;
}

EmulatorDeviceTree::DriveList EmulatorDeviceTree::present() const {
    if (passDepth_ == 0) return readFolder();
    if (!passDrives_) passDrives_ = readFolder();
    return passDrives_;
}

void EmulatorDeviceTree::beginPass() {
    if (passDepth_++ == 0) passDrives_.reset();
}

void EmulatorDeviceTree::endPass() {
    if (passDepth_ > 0 && --passDepth_ == 0) passDrives_.reset();
}

std::vector<VolumeFacts> EmulatorDeviceTree::volumes() {
    std::vector<VolumeFacts> volumes;
    const DriveList drives = present();
    for (const EmulatedDrive& drive : *drives) {
        const bool system = drive.state.kind == emu::DriveKind::System;
        volumes.push_back({drive.name, system ? kDriveFixed : kDriveRemovable, "/dev/emulated/" + drive.name});
        if (isSupported(drive.state) && securedUnitNamed(drive.state)) {
            const std::string secured = securedVolumeName(drive.name);
            volumes.push_back({secured, kDriveRemovable, "/dev/emulated/" + secured});
        }
    }
    return volumes;
}

std::string EmulatorDeviceTree::systemVolumeName() {
    const DriveList drives = present();
    for (const EmulatedDrive& drive : *drives) {
        if (drive.state.kind == emu::DriveKind::System) return drive.name;
    }
    return {};
}

std::vector<StorageDeviceFacts> EmulatorDeviceTree::storageDevices() {
    std::vector<StorageDeviceFacts> devices;
    const DriveList drives = present();
    for (const EmulatedDrive& drive : *drives) {
        devices.push_back(unitFacts(drive, emu::Unit::Free));
        if (isSupported(drive.state)) devices.push_back(unitFacts(drive, emu::Unit::Secured));
    }
    return devices;
}

std::vector<UsbDeviceFacts> EmulatorDeviceTree::usbDevices() {
    std::vector<UsbDeviceFacts> devices;
    std::uint8_t port = 1;
    const DriveList drives = present();
    for (const EmulatedDrive& drive : *drives) {
        devices.push_back({"emuusb:" + drive.name, std::string(kHubPath), drive.instance, kHubInstance, port});
        if (port < 7) ++port;
    }
    return devices;
}

std::optional<EmulatedUnitRef> EmulatorDeviceTree::resolve(std::string_view nameOrPath) const {
    const bool isPath = nameOrPath.starts_with(kDevicePathPrefix);
    const std::string_view unitName = isPath ? nameOrPath.substr(kDevicePathPrefix.size()) : nameOrPath;
    if (unitName.empty()) return std::nullopt;
    if (passDepth_ == 0) {
        if (const DriveList last = lastReadingStillValid()) {
            // The folder is as it was read, so the name still means this
            // image's unit, if its image still holds a drive; one that cannot
            // be read now may leave its name to another image.
            if (const std::optional<Candidate> known = candidateIn(*last, unitName)) {
                if (const std::optional<emu::DriveState> state = stateNow(known->drive->imagePath, config_)) {
                    if (!unitThere(*state, known->unit, !isPath)) return std::nullopt;
                    return EmulatedUnitRef{known->drive->imagePath, known->unit};
                }
            }
        }
    }
    const DriveList drives = present();
    const std::optional<Candidate> found = candidateIn(*drives, unitName);
    if (!found || !unitThere(found->drive->state, found->unit, !isPath)) return std::nullopt;
    return EmulatedUnitRef{found->drive->imagePath, found->unit};
}

std::optional<std::string> EmulatorDeviceTree::imageOfInstance(std::uint32_t parentInstance) const {
    const DriveList drives = present();
    for (const EmulatedDrive& drive : *drives) {
        if (drive.instance == parentInstance) return drive.imagePath;
    }
    return std::nullopt;
}

std::optional<std::string> EmulatorDeviceTree::plugKey(std::string_view driveName) const {
    const std::optional<EmulatedDrive> drive = driveNow(driveName);
    if (!drive) return std::nullopt;
    std::string image = drive->imagePath;
#ifndef _WIN32
    // One image, however the folder was named to each program.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(image, error);
    if (!error) image = absolute.lexically_normal().string();
#endif
    return "emu:" + image + ":" + drive->state.serial + "#" + std::to_string(drive->state.powerOnCount);
}

}  // namespace qv
