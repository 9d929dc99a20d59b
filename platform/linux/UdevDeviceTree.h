#pragma once
// The device tree of a Linux machine, read through libudev. Volumes are whole
// disks with a medium, named by their kernel names ("sdb"); storage devices are
// all disks and CD-ROM drives, opened through their device nodes; the units
// of one USB device share the parent instance derived from its sysfs path.
#include "platform/DeviceTree.h"
#include "platform/linux/UdevEnumeration.h"

namespace qv::linuxudev {

class UdevDeviceTree final : public DeviceTree {
public:
    std::vector<VolumeFacts> volumes() override;
    std::string systemVolumeName() override;
    std::vector<StorageDeviceFacts> storageDevices() override;
    std::vector<UsbDeviceFacts> usbDevices() override;

private:
    UdevContext ctx_;
};

// The mappings behind the tree, for one unit.
VolumeFacts volumeFactsOf(const BlockUnit& unit);
StorageDeviceFacts storageFactsOf(const BlockUnit& unit);
UsbDeviceFacts usbFactsOf(const UsbDevice& device);

}  // namespace qv::linuxudev
