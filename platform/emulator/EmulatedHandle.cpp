/*
 * Presents one unit of an emulated drive as a device handle. The storage queries take their
 * answers from a snapshot requested at each call, so a drive that vanishes after opening makes
 * them return nothing. Commands and volume locks go on to the drive model together with the unit.
 * The opener at the end turns a name into image and unit through its resolver, and from there
 * opens the same kind of handle.
 */
#include "platform/emulator/EmulatedHandle.h"

#include <cerrno>

namespace qv {
namespace {
constexpr std::uint32_t kBusTypeUsb = 7;
}

std::unique_ptr<EmulatedHandle> EmulatedHandle::open(const std::string& imagePath, emu::Unit unit, OpenMode mode,
                                                     const Config& config) {
    auto drive = emu::ImageDrive::open(imagePath, config, nullptr);
    if (!drive) return nullptr;
    auto state = drive->snapshot();
    if (!state || state->faults.vanished) return nullptr;
    if (unit == emu::Unit::Secured && state->kind != emu::DriveKind::Supported) return nullptr;
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<EmulatedHandle>(new EmulatedHandle(std::move(drive), unit, mode));
}

ScsiOutcome EmulatedHandle::execute(const ScsiRequest& request) {
    // A handle opened for queries is refused here, before the drive model sees the request.
    if (mode_ == OpenMode::Query) return ScsiOutcome::failedCall(EACCES);
    return drive_->execute(unit_, request);
}

bool EmulatedHandle::vanished() const {
    auto state = drive_->snapshot();
    return !state || state->faults.vanished;
}

std::optional<std::uint32_t> EmulatedHandle::queryBusType() {
    if (vanished()) return std::nullopt;
    return kBusTypeUsb;
}

// Unit Secured of device number 3 gives {8, 3, 0, 0, 1, 0, 0, 0}. The port byte keeps the low
// eight bits, so number 256 reads as 0.
std::optional<std::array<std::uint8_t, 8>> EmulatedHandle::queryScsiAddress() {
    auto state = drive_->snapshot();
    if (!state || state->faults.vanished) return std::nullopt;
    // Length, port, path, target, logical unit.
    return std::array<std::uint8_t, 8>{8,
                                       static_cast<std::uint8_t>(state->deviceNumber),
                                       0,
                                       0,
                                       static_cast<std::uint8_t>(unit_ == emu::Unit::Secured ? 1 : 0),
                                       0,
                                       0,
                                       0};
}

// Device number 3 yields 6 for the Free unit and 7 for Secured. The device tree computes its
// numbers by the same formula, and the two must agree.
std::optional<std::uint32_t> EmulatedHandle::queryDeviceNumber() {
    auto state = drive_->snapshot();
    if (!state || state->faults.vanished) return std::nullopt;
    // Each logical unit is a disk of its own.
    return state->deviceNumber * 2 + (unit_ == emu::Unit::Secured ? 1 : 0);
}

std::optional<std::int64_t> EmulatedHandle::queryLength() {
    auto state = drive_->snapshot();
    if (!state || state->faults.vanished) return std::nullopt;
    // Widened before multiplying: 8388608 sectors make 4294967296 bytes, more than 32 bits hold.
    if (unit_ == emu::Unit::Free) return std::int64_t{state->freeArea.size} * 512;
    // A locked secured unit has no medium.
    if (state->lockState == 0 || state->protectedArea.size == 0) return std::nullopt;
    return std::int64_t{state->protectedArea.size} * 512;
}

OpResult EmulatedHandle::lockVolume() { return drive_->lockUnit(unit_); }

// Like unlockVolume, reports only whether the drive is still there and passes no request to the
// drive model.
OpResult EmulatedHandle::dismountVolume() {
    if (vanished()) return OpResult::failure(ENODEV);
    return OpResult::success();
}

OpResult EmulatedHandle::unlockVolume() {
    if (vanished()) return OpResult::failure(ENODEV);
    return OpResult::success();
}

emu::DriveResult markUnitInUse(const std::string& imagePath, emu::Unit unit, bool inUse, const Config& config) {
    std::string error;
    auto drive = emu::ImageDrive::open(imagePath, config, &error);
    if (!drive) return {false, error};
    const std::uint8_t mask = unit == emu::Unit::Free ? emu::kUnitMaskFree : emu::kUnitMaskSecured;
    // Only this unit's bit changes, so releasing one unit keeps a mark on the other.
    return drive->update([&](emu::DriveState& s) {
        s.inUseMask =
            inUse ? static_cast<std::uint8_t>(s.inUseMask | mask) : static_cast<std::uint8_t>(s.inUseMask & ~mask);
    });
}

std::unique_ptr<DeviceHandle> EmulatedDeviceOpener::openVolume(std::string_view driveName, OpenMode mode) {
    // Calling an empty std::function would throw; without a resolver every name counts as unknown.
    auto target = resolver_ ? resolver_(driveName) : std::nullopt;
    if (!target) return nullptr;
    return open(target->imagePath, target->unit, mode);
}

std::unique_ptr<DeviceHandle> EmulatedDeviceOpener::openDevicePath(std::string_view interfacePath) {
    return openVolume(interfacePath, OpenMode::Commands);
}

}  // namespace qv
