/*
 * Translates udev's block units and USB devices into the plain fact records that the device tree
 * interface returns. Each listing enumerates afresh through ctx_ and passes the results one by one
 * through a conversion function, so no list is kept between calls and two calls may differ when a
 * drive comes or goes.
 */
#include "platform/linux/UdevDeviceTree.h"

namespace qv::linuxudev {

VolumeFacts volumeFactsOf(const BlockUnit& unit) {
    VolumeFacts facts;
    facts.name = unit.kernelName;
    // The optical test comes first, so a CD-ROM unit that is also removable is still a CD-ROM.
    facts.driveType = unit.cdrom ? kDriveCdrom : unit.removable ? kDriveRemovable : kDriveFixed;
    facts.deviceName = unit.devnode;
    return facts;
}

StorageDeviceFacts storageFactsOf(const BlockUnit& unit) {
    StorageDeviceFacts facts;
    facts.interfacePath = unit.devnode;
    facts.deviceNumber = unit.deviceNumber;
    // Removable units are reported as fixed here; only volumeFactsOf tells the two apart.
    facts.kind = unit.cdrom ? kDriveCdrom : kDriveFixed;
    facts.friendlyName = friendlyName(unit);
    facts.deviceInstance = instanceNumber(unit.syspath);
    facts.parentInstance = instanceNumber(unit.parentSyspath);
    facts.parentInstanceId = parentInstanceId(unit);
    return facts;
}

UsbDeviceFacts usbFactsOf(const UsbDevice& device) {
    UsbDeviceFacts facts;
    facts.interfacePath = device.syspath;
    facts.hubInterfacePath = device.hubSyspath;
    facts.deviceInstance = instanceNumber(device.syspath);
    // A device without a hub path gets 0 instead of a number derived from an empty path.
    facts.hubInstance = device.hubSyspath.empty() ? 0 : instanceNumber(device.hubSyspath);
    facts.hubPort = device.hubPort;
    return facts;
}

std::vector<VolumeFacts> UdevDeviceTree::volumes() {
    std::vector<VolumeFacts> out;
    // A removable unit keeps its name while it has no medium, so a closed
    // Protected Area stays listed as the drive's secured unit and can be
    // offered for unlocking. CD-ROM units are not volumes of ours.
    for (const auto& unit : enumerateBlockUnits(ctx_)) {
        if (!unit.cdrom) out.push_back(volumeFactsOf(unit));
    }
    return out;
}

std::string UdevDeviceTree::systemVolumeName() { return rootDiskName(ctx_); }

std::vector<StorageDeviceFacts> UdevDeviceTree::storageDevices() {
    // One enumeration serves both passes, so a drive plugged in between them cannot appear in one
    // and be missing from the other.
    const auto units = enumerateBlockUnits(ctx_);
    std::vector<StorageDeviceFacts> out;
    // Disks are listed before CD-ROM units, and within each group the enumeration order is kept.
    for (const bool cdromPass : {false, true}) {
        for (const auto& unit : units) {
            if (unit.cdrom == cdromPass) out.push_back(storageFactsOf(unit));
        }
    }
    return out;
}

std::vector<UsbDeviceFacts> UdevDeviceTree::usbDevices() {
    std::vector<UsbDeviceFacts> out;
    for (const auto& device : enumerateUsbDevices(ctx_)) out.push_back(usbFactsOf(device));
    return out;
}

}  // namespace qv::linuxudev
