#pragma once
// A DeviceOpener whose handles for commands each hold the session lock of
// their drive while they are open: a conversation outside any workflow (the
// inquiry of drive discovery) never meets another program's session either.
// Inside a workflow the drive is held already and is taken again at once.
// The open fails (nullptr) when the drive stays in use; a drive the locker
// does not know is opened without a lock, as are handles for queries.
#include <memory>
#include <string_view>

#include "operations/DriveLocks.h"
#include "platform/PassThrough.h"

namespace qv {

class LockingDeviceOpener final : public DeviceOpener {
public:
    LockingDeviceOpener(DeviceOpener& inner, DriveLocks& locks) : inner_(inner), locks_(locks) {}

    std::unique_ptr<DeviceHandle> openVolume(std::string_view driveName, OpenMode mode) override;
    std::unique_ptr<DeviceHandle> openDevicePath(std::string_view interfacePath) override;

private:
    DeviceOpener& inner_;
    DriveLocks& locks_;
};

}  // namespace qv
