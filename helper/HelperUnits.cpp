#include "helper/HelperUnits.h"

#include "platform/linux/BlockDeviceHandle.h"
#include "platform/linux/UsbEject.h"

namespace qv::helper {

std::vector<linuxudev::BlockUnit> UdevUnitSource::supportedUnits() {
    std::vector<linuxudev::BlockUnit> out;
    for (auto& unit : linuxudev::enumerateBlockUnits(ctx_)) {
        // Only nodes udev itself named under /dev are opened.
        if (!unit.devnode.starts_with("/dev/")) continue;
        if (linuxudev::isSupportedUnit(unit, vendorId_, productId_)) out.push_back(std::move(unit));
    }
    return out;
}

OpResult UdevUnitSource::eject(const std::vector<linuxudev::BlockUnit>& units, std::uint32_t parentInstance) {
    return linuxudev::ejectUnitsOf(units, parentInstance);
}

std::unique_ptr<DeviceHandle> openUnit(const linuxudev::BlockUnit& unit, const linuxblk::DiskSessionLocks* sessions) {
    return linuxblk::BlockDeviceHandle::open(unit.devnode, unit.kernelName, sessions);
}

}  // namespace qv::helper
