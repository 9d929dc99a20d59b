#pragma once
// The DriveScanner of the programs: drive discovery over a platform's device
// tree and opener. With the program's drive locks, each inquiry holds its
// drive's session lock (a drive another program keeps counts as a wait that
// gave up, which the caller sees in DriveLocks::givenUp).
#include <memory>

#include "device/Discovery.h"
#include "operations/DriveServices.h"
#include "operations/LockingDeviceOpener.h"

namespace qv {

class DiscoveryScanner final : public DriveScanner {
public:
    DiscoveryScanner(DeviceTree& tree, DeviceOpener& opener, Clock& clock, const Config& config, bool directDiskAccess,
                     DriveLocks* locks = nullptr)
        : locking_(locks != nullptr ? std::make_unique<LockingDeviceOpener>(opener, *locks) : nullptr),
          services_{tree, locking_ ? *locking_ : opener, clock, config},
          directDiskAccess_(directDiskAccess) {}

    void scanAndFold(DeviceTable& table) override {
        DeviceTable scanned{};
        scanDevices(services_, directDiskAccess_, scanned);
        foldDevices(scanned, table);
    }
    bool isSupported(const DeviceEntry& entry) const override { return isSupportedDrive(entry, services_.config); }
    bool isUnanswered(const DeviceEntry& entry) const override { return isUnansweredDrive(entry, services_.config); }

private:
    std::unique_ptr<LockingDeviceOpener> locking_;
    DiscoveryServices services_;
    bool directDiskAccess_;
};

}  // namespace qv
