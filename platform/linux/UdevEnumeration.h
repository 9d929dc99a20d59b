#pragma once
// Reading the block disks and USB devices of the machine through libudev.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/UdevMapping.h"

struct udev;

namespace qv::linuxudev {

// Owns one libudev context.
class UdevContext {
public:
    UdevContext();
    ~UdevContext();
    UdevContext(const UdevContext&) = delete;
    UdevContext& operator=(const UdevContext&) = delete;
    struct udev* get() const {
        return udev_;
    }
    explicit operator bool() const { return udev_ != nullptr; }

private:
    struct udev* udev_;
};

// Whole disks (not partitions) in udev's order; virtual devices (loop, ram,
// device-mapper) are left out.
std::vector<BlockUnit> enumerateBlockUnits(const UdevContext& ctx);

struct UsbDevice {
    std::string syspath;
    std::string hubSyspath;  // empty for a root hub
    std::uint8_t hubPort = 0;
};
std::vector<UsbDevice> enumerateUsbDevices(const UdevContext& ctx);

// The kernel's device event count (it grows with every device added, removed
// or changed) while udev has no event left to handle; nullopt while udev is
// still at work or the count cannot be read. The same mark before and after
// an enumeration, and again later, means that enumeration still stands.
std::optional<std::uint64_t> deviceEventMark(const UdevContext& ctx);
// The count itself, read from a file such as /sys/kernel/uevent_seqnum.
std::optional<std::uint64_t> readEventCount(const std::string& path);

// Kernel name of the whole disk under the root file system (through
// partitions and device-mapper layers); empty when "/" is on no block device.
std::string rootDiskName(const UdevContext& ctx);

}  // namespace qv::linuxudev
