#pragma once
// The helper's view of the machine: the units udev shows on a USB device with
// the configured vendor and product ID.
#include <string>

#include "helper/HelperServer.h"
#include "platform/linux/UdevEnumeration.h"

namespace qv::helper {

class UdevUnitSource final : public UnitSource {
public:
    UdevUnitSource(std::string vendorId, std::string productId)
        : vendorId_(std::move(vendorId)), productId_(std::move(productId)) {}
    std::vector<linuxudev::BlockUnit> supportedUnits() override;
    OpResult eject(const std::vector<linuxudev::BlockUnit>& units, std::uint32_t parentInstance) override;
    // The kernel's device event count while udev is settled.
    std::optional<std::uint64_t> changeMark() override { return linuxudev::deviceEventMark(ctx_); }

private:
    linuxudev::UdevContext ctx_;
    std::string vendorId_;
    std::string productId_;
};

// Opens a unit through its device node, read-only, for SG_IO and the lock;
// its volume lock leaves the drive session locks in sessions alone and undoes
// only the desktop mounts made for clientUser (the user the helper works for;
// any other mount keeps the unit in use). nullptr with errno EPERM when the
// opened node is not a block device with the unit's enumerated device number.
std::unique_ptr<DeviceHandle> openUnit(const linuxudev::BlockUnit& unit, const linuxblk::DiskSessionLocks* sessions,
                                       const std::string& clientUser);

}  // namespace qv::helper
