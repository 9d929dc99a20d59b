#pragma once
// A device handle on one logical unit of an emulated drive: commands go to
// the controller model under the drive's file lock; the storage queries
// answer as a USB disk would.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "emulator/ImageDrive.h"
#include "platform/PassThrough.h"
#include "util/Config.h"

namespace qv {

class EmulatedHandle final : public DeviceHandle {
public:
    // nullptr when the image cannot be opened, or when the unit does not exist
    // (a drive without the vendor command set has no secured unit).
    static std::unique_ptr<EmulatedHandle> open(const std::string& imagePath, emu::Unit unit, OpenMode mode,
                                                const Config& config);

    ScsiOutcome execute(const ScsiRequest& request) override;
    std::optional<std::uint32_t> queryBusType() override;
    std::optional<std::array<std::uint8_t, 8>> queryScsiAddress() override;
    std::optional<std::uint32_t> queryDeviceNumber() override;
    std::optional<std::int64_t> queryLength() override;
    OpResult lockVolume() override;
    OpResult dismountVolume() override;
    OpResult unlockVolume() override;

    emu::Unit unit() const { return unit_; }
    emu::ImageDrive& drive() { return *drive_; }
    // Commands this handle sent, in order.
    const std::vector<emu::CommandLogEntry>& commandLog() const { return drive_->commandLog(); }

private:
    EmulatedHandle(std::unique_ptr<emu::ImageDrive> drive, emu::Unit unit, OpenMode mode)
        : drive_(std::move(drive)), unit_(unit), mode_(mode) {}
    bool vanished() const;

    std::unique_ptr<emu::ImageDrive> drive_;
    emu::Unit unit_;
    OpenMode mode_;
};

// Test hook: marks a unit as held open by another program (its volume lock
// then fails with EBUSY) or releases it. Cleared by a replug.
emu::DriveResult markUnitInUse(const std::string& imagePath, emu::Unit unit, bool inUse, const Config& config);

// Opens units of emulated drives. Names are resolved by the caller's
// function (the emulated device tree knows which name is which unit).
class EmulatedDeviceOpener final : public DeviceOpener {
public:
    struct Target {
        std::string imagePath;
        emu::Unit unit = emu::Unit::Free;
    };
    using Resolver = std::function<std::optional<Target>(std::string_view name)>;

    EmulatedDeviceOpener(Config config, Resolver resolver)
        : config_(std::move(config)), resolver_(std::move(resolver)) {}

    std::unique_ptr<DeviceHandle> open(const std::string& imagePath, emu::Unit unit, OpenMode mode) {
        return EmulatedHandle::open(imagePath, unit, mode, config_);
    }
    std::unique_ptr<DeviceHandle> openVolume(std::string_view driveName, OpenMode mode) override;
    std::unique_ptr<DeviceHandle> openDevicePath(std::string_view interfacePath) override;

private:
    Config config_;
    Resolver resolver_;
};

}  // namespace qv
