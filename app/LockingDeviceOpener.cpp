/*
 * Opens volumes and device paths under a drive lock that lasts as long as the returned handle.
 * Both methods go through openLocked, which takes the lock, opens the device through the inner
 * opener and joins the two in a LockedHandle that forwards every call. Volumes opened only for
 * queries bypass the lock.
 */
#include "app/LockingDeviceOpener.h"

#include <functional>

namespace qv {

namespace {

// A handle that keeps its drive's lock until it closes.
class LockedHandle final : public DeviceHandle {
public:
    LockedHandle(std::unique_ptr<HeldDriveLock> lock, std::unique_ptr<DeviceHandle> handle)
        : lock_(std::move(lock)), handle_(std::move(handle)) {}

    ScsiOutcome execute(const ScsiRequest& request) override { return handle_->execute(request); }
    std::optional<std::uint32_t> queryBusType() override { return handle_->queryBusType(); }
    std::optional<std::array<std::uint8_t, 8>> queryScsiAddress() override { return handle_->queryScsiAddress(); }
    std::optional<std::uint32_t> queryDeviceNumber() override { return handle_->queryDeviceNumber(); }
    std::optional<std::int64_t> queryLength() override { return handle_->queryLength(); }
    OpResult lockVolume() override { return handle_->lockVolume(); }
    OpResult dismountVolume() override { return handle_->dismountVolume(); }
    OpResult unlockVolume() override { return handle_->unlockVolume(); }

private:
    std::unique_ptr<HeldDriveLock> lock_;  // declared first: goes after the handle has closed
    std::unique_ptr<DeviceHandle> handle_;
};

std::unique_ptr<DeviceHandle> openLocked(DriveLocks& locks, LockTarget kind, std::string_view name,
                                         const std::function<std::unique_ptr<DeviceHandle>()>& open) {
    // Taking the lock first means a busy drive is not opened at all. The caller gets null, just as
    // for a failed open.
    DriveLockAttempt attempt = locks.take(kind, name);
    if (attempt.busy()) return nullptr;
    std::unique_ptr<DeviceHandle> handle = open();
    // If the open failed, a lock just taken goes away with attempt on return. If there is no lock
    // although the drive is not busy, the plain handle is returned unwrapped.
    if (!handle || !attempt.lock) return handle;
    return std::make_unique<LockedHandle>(std::move(attempt.lock), std::move(handle));
}

}  // namespace

std::unique_ptr<DeviceHandle> LockingDeviceOpener::openVolume(std::string_view driveName, OpenMode mode) {
    if (mode == OpenMode::Query) return inner_.openVolume(driveName, mode);
    return openLocked(locks_, LockTarget::Volume, driveName, [&] { return inner_.openVolume(driveName, mode); });
}

std::unique_ptr<DeviceHandle> LockingDeviceOpener::openDevicePath(std::string_view interfacePath) {
    // There is no mode to tell queries apart here, so a device path takes the lock on every open.
    return openLocked(locks_, LockTarget::DevicePath, interfacePath,
                      [&] { return inner_.openDevicePath(interfacePath); });
}

}  // namespace qv
