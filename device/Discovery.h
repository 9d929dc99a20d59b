#pragma once
// Drive discovery: which storage devices are present, and which of them are
// drives of this program.
//
// scanDevices gathers every volume, every disk and CD-ROM device (also those
// without a volume name, such as a closed Protected Area) and every USB
// device, ties them together into a table of 26 slots, and asks the
// controller of each USB unit that is not on the system disk for its inquiry
// reply, device information and flash status. foldDevices folds the units of
// one USB device into one entry and gives each entry its device-box label;
// isSupportedDrive decides whether an entry is listed.
#include <array>
#include <string_view>

#include "device/DeviceEntry.h"
#include "platform/Clock.h"
#include "platform/DeviceTree.h"
#include "platform/PassThrough.h"
#include "util/Config.h"

namespace qv {

using DeviceTable = std::array<DeviceEntry, kDeviceSlots>;

inline constexpr std::uint32_t kBusTypeUsb = 7;
inline constexpr std::string_view kSecuredUnitSuffix = "Secured Drive USB Device";

struct DiscoveryServices {
    DeviceTree& tree;
    DeviceOpener& opener;
    Clock& clock;          // the waits of the identification commands
    const Config& config;  // tags, USB vendor and product ID
};

// Fills scanTable, which the caller has left all-empty. With directDiskAccess
// the inquiry goes through the disk's device path, otherwise through its
// volume. Nothing is reported: whatever fails leaves its fields empty.
void scanDevices(const DiscoveryServices& services, bool directDiskAccess, DeviceTable& scanTable);

// Builds the device table (all-empty on entry) from a scan table: one entry per
// USB device off the system disk, labelled "Disk (sdb) (sdc) ", with the
// volumes of its Free Area and Protected Area units.
void foldDevices(const DeviceTable& scanTable, DeviceTable& deviceTable);

// The lasting name of a drive, the same from plug to plug and whatever its
// volumes are called: "usb:vvvv:pppp:SERIAL" from its USB parent's instance id
// (USB\VID_vvvv&PID_pppp\serial; lower-case digits), or the device tree's own
// name for it when it has one. Letters, digits, '.', '_', '-' and the
// separating ':' stay; every other character becomes '_'. Empty for a unit
// not on USB.
std::string driveIdOf(const StorageDeviceFacts& device);

// True when the friendly name marks the unit that carries the Protected Area:
// it ends in "Secured Drive USB Device" after a maker prefix.
bool isSecuredUnitName(std::string_view friendlyName);

// True when a device-table entry is a drive of this program: a USB unit off the
// system disk whose inquiry succeeded, naming controller "QM517" at a version
// above 1.1, whose USB parent carries the configured vendor and product ID, and
// whose flash status has bit 7 of byte 0 clear.
bool isSupportedDrive(const DeviceEntry& entry, const Config& config);

// True when a device-table entry is a USB unit off the system disk whose
// parent carries the configured vendor and product ID but whose inquiry did
// not succeed: one of this program's drives, most likely, that did not answer.
bool isUnansweredDrive(const DeviceEntry& entry, const Config& config);

}  // namespace qv
