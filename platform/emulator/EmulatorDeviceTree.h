#pragma once
// The device tree of the emulator: every drive image in a folder is one
// plugged USB device. A drive of this program shows two units: its Free Area
// unit, whose volume is named after the image ("drive1" for drive1.img), and
// its secured unit, whose friendly name ends in "Secured Drive USB Device" and
// whose volume ("drive1.secured") is present only while the Protected Area is
// unlocked. An image created as a foreign disk shows only the first unit; one
// created as the system disk is a fixed disk that holds the system volume.
//
// Within a discovery pass the folder is read once, at the pass's first
// question, and that picture answers the rest of the pass (the opener's names
// included), so a pass opens each image a few times however many drives there
// are. Outside a pass the lists are read afresh at every call, but a name is
// resolved against the last reading while the folder has not changed since
// (its entries' time, read by stat), checked against its one image as it is
// now (still readable, not vanished, the unit there); a name it does not know,
// or whose image no longer fits, reads the folder again. So each open after a
// scan reads one image, not the whole folder. Images that come and go between
// two scans appear and disappear like plugged drives. Instance numbers are
// derived from the image's file name and stay the same from scan to scan.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/CommandLog.h"
#include "emulator/DriveState.h"
#include "platform/DeviceTree.h"
#include "util/Config.h"

namespace qv {

// One image of the folder as the tree presents it.
struct EmulatedDrive {
    std::string imagePath;
    std::string name;            // the Free Area unit's volume name
    std::uint32_t instance = 0;  // the USB device's instance; its units follow it
    emu::DriveState state;
};

// What a volume name or device path stands for.
struct EmulatedUnitRef {
    std::string imagePath;
    emu::Unit unit = emu::Unit::Free;
};

class EmulatorDeviceTree final : public DeviceTree {
public:
    EmulatorDeviceTree(std::string folder, Config config) : folder_(std::move(folder)), config_(std::move(config)) {}

    std::vector<VolumeFacts> volumes() override;
    std::string systemVolumeName() override;
    std::vector<StorageDeviceFacts> storageDevices() override;
    std::vector<UsbDeviceFacts> usbDevices() override;
    void beginPass() override;
    void endPass() override;

    // The drives plugged right now (within a pass: at its first question), in
    // file-name order. Images that cannot be read, and drives that vanished,
    // are not plugged.
    std::vector<EmulatedDrive> drives() const { return *present(); }

    // The unit behind a present volume name or a device path; nullopt when
    // it is not there now (a locked Protected Area has no volume).
    std::optional<EmulatedUnitRef> resolve(std::string_view nameOrPath) const;
    // The plug key of the drive whose Free Area volume is driveName: the
    // image and the drive's serial number, then its power-on count, which
    // every plugging in (create, replug) raises. nullopt when no such drive is plugged.
    std::optional<std::string> plugKey(std::string_view driveName) const;
    // The image whose USB device has this instance number.
    std::optional<std::string> imageOfInstance(std::uint32_t parentInstance) const;

    const std::string& folder() const { return folder_; }
    // How many times the folder was read (its images listed and opened).
    std::uint64_t folderReadings() const { return readings_; }

    static std::string securedVolumeName(std::string_view name) { return std::string(name) + ".secured"; }
    static std::string devicePath(std::string_view unitName) { return "emudisk:" + std::string(unitName); }

private:
    using DriveList = std::shared_ptr<const std::vector<EmulatedDrive>>;
    // The pass's picture when a pass is open, else the folder read now.
    DriveList present() const;
    DriveList readFolder() const;
    // The last reading when the folder's entries cannot have changed since; nullptr otherwise.
    DriveList lastReadingStillValid() const;
    // The drive named so and its state now, from the last reading; nullopt when it must be read again.
    std::optional<EmulatedDrive> driveNow(std::string_view driveName) const;

    std::string folder_;
    Config config_;
    int passDepth_ = 0;
    mutable DriveList passDrives_;
    // The last reading, in or out of a pass, with the folder's time before it;
    // trusted only when that time lay clearly before the reading began.
    mutable DriveList lastDrives_;
    mutable bool lastTrusted_ = false;
    mutable std::filesystem::file_time_type lastFolderTime_{};
    mutable std::uint64_t readings_ = 0;
};

}  // namespace qv
