#include "helper/HelperUnits.h"

#include <cerrno>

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

std::unique_ptr<DeviceHandle> openUnit(const linuxudev::BlockUnit& unit, const linuxblk::DiskSessionLocks* sessions,
                                       const std::string& clientUser) {
    auto handle = linuxblk::BlockDeviceHandle::open(unit.devnode, unit.kernelName, sessions, clientUser);
    if (!handle) return nullptr;
    // The node opened by path must be the block device enumerated, not
    // whatever was put at that path since.
    if (handle->queryDeviceNumber() != std::optional<std::uint32_t>(unit.deviceNumber)) {
        errno = EPERM;
        return nullptr;
    }
    return handle;
}

}  // namespace qv::helper
