#pragma once
// How the udev facts of a block device become the facts drive discovery reads:
// pure functions, so the mapping is checked without a device tree.
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::linuxudev {

// One block disk as udev shows it, with its USB parent when it has one.
struct BlockUnit {
    std::string kernelName;  // "sdb"
    std::string devnode;     // "/dev/sdb"
    std::string syspath;
    std::uint32_t deviceNumber = 0;  // packed major/minor
    std::int64_t sizeBytes = 0;
    bool removable = false;
    bool cdrom = false;
    std::string vendor;  // SCSI vendor and model, padding removed
    std::string model;
    std::string parentSyspath;  // the USB device, or the nearest parent for other disks
    bool usb = false;
    std::string usbVendorId;  // as the device says it ("3f1a")
    std::string usbProductId;
    std::string usbSerial;
    std::string usbSysname;  // "1-2"
};

// A stable non-zero number for a sysfs path (32-bit FNV-1a).
std::uint32_t instanceNumber(std::string_view syspath);

// USB\VID_vvvv&PID_pppp\serial, upper-case digits; the USB device's sysfs name
// stands in for a missing serial. Empty for a disk not on USB.
std::string parentInstanceId(const BlockUnit& unit);

// "<vendor> <model> USB Device" for a USB disk, "<vendor> <model>" otherwise.
std::string friendlyName(const BlockUnit& unit);

// Removes trailing and leading blanks of a SCSI inquiry text.
std::string trimmed(std::string_view text);

// True when the unit hangs on a USB device with the configured IDs
// (four hexadecimal digits, compared without regard to case).
bool isSupportedUnit(const BlockUnit& unit, std::string_view vendorId, std::string_view productId);

// Hub port from a USB device's sysfs name ("1-2.4" -> 4, "3-1" -> 1); 0 when none.
std::uint8_t hubPortFromSysname(std::string_view sysname);

}  // namespace qv::linuxudev
