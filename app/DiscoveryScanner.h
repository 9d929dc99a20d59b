#pragma once
// The DriveScanner of the programs: drive discovery over a platform's device
// tree and opener.
#include "app/AppServices.h"
#include "device/Discovery.h"

namespace qv {

class DiscoveryScanner final : public DriveScanner {
public:
    DiscoveryScanner(DeviceTree& tree, DeviceOpener& opener, Clock& clock, const Config& config,
                     bool directDiskAccess)
        : services_{tree, opener, clock, config}, directDiskAccess_(directDiskAccess) {}

    void scanAndFold(DeviceTable& table) override {
        DeviceTable scanned{};
        scanDevices(services_, directDiskAccess_, scanned);
        foldDevices(scanned, table);
    }
    bool isSupported(const DeviceEntry& entry) const override { return isSupportedDrive(entry, services_.config); }

private:
    DiscoveryServices services_;
    bool directDiskAccess_;
};

}  // namespace qv
