/*
 * Ties a drive's lock to the lifetime of the handle opened on it. Both open methods pass their
 * inner open call to one helper, which takes the lock first and then wraps the handle together
 * with it.
 */
#include "operations/LockingDeviceOpener.h"

#include <functional>

#include "platform/ForwardingHandle.h"

namespace qv {

namespace {

// A handle that keeps its drive's lock until it closes.
class LockedHandle final : public ForwardingHandle {
public:
    LockedHandle(std::unique_ptr<HeldDriveLock> lock, std::unique_ptr<DeviceHandle> handle)
        : ForwardingHandle(std::move(handle)), lock_(std::move(lock)) {}
    // Without this call lock_, a member of the derived class, would be destroyed before the base
    // class and its handle.
    ~LockedHandle() override { close(); }  // the handle closes before the lock goes

private:
    std::unique_ptr<HeldDriveLock> lock_;
};

std::unique_ptr<DeviceHandle> openLocked(DriveLocks& locks, LockTarget kind, std::string_view name,
                                         const std::function<std::unique_ptr<DeviceHandle>()>& open) {
    DriveLockAttempt attempt = locks.take(kind, name);
    if (attempt.busy()) return nullptr;
    std::unique_ptr<DeviceHandle> handle = open();
    // If the open failed, a lock taken above is released on return; without a lock the handle goes
    // back unwrapped.
    if (!handle || !attempt.lock) return handle;
    return std::make_unique<LockedHandle>(std::move(attempt.lock), std::move(handle));
}

}  // namespace

std::unique_ptr<DeviceHandle> LockingDeviceOpener::openVolume(std::string_view driveName, OpenMode mode) {
    if (mode == OpenMode::Query) return inner_.openVolume(driveName, mode);
    return openLocked(locks_, LockTarget::Volume, driveName, [&] { return inner_.openVolume(driveName, mode); });
}

std::unique_ptr<DeviceHandle> LockingDeviceOpener::openDevicePath(std::string_view interfacePath) {
    return openLocked(locks_, LockTarget::DevicePath, interfacePath,
                      [&] { return inner_.openDevicePath(interfacePath); });
}

}  // namespace qv
