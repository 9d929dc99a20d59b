/*
 * Reads disks, USB devices, the root disk's name and the kernel's event count out of libudev and
 * sysfs. Both listings run through forEachDevice, which scans one subsystem and lends each device
 * to a callback; the callback copies what it needs into plain structs, so nothing returned depends
 * on a libudev handle. Each function that takes a context tests it first and gives an empty result
 * when it could not be created. deviceEventMark is meant to bracket a listing: equal marks before
 * and after show that no device event fell in between.
 */
#include "platform/linux/UdevEnumeration.h"

#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/linux/SysfsBlockInfo.h"

namespace qv::linuxudev {

namespace {

struct DeviceUnref {
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
struct EnumerateUnref {
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
};
using DevicePtr = std::unique_ptr<udev_device, DeviceUnref>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, EnumerateUnref>;

// libudev answers null for a property or attribute a device lacks; a std::string must not be built
// from null, so it becomes an empty string here.
std::string text(const char* value) { return value == nullptr ? std::string{} : std::string(value); }

// A null device is accepted, so the result of a parent lookup can be passed on without a check: a
// disk with no SCSI parent simply has empty attributes.
std::string attribute(udev_device* dev, const char* name) {
    return dev == nullptr ? std::string{} : text(udev_device_get_sysattr_value(dev, name));
}

bool isVirtual(std::string_view syspath) { return syspath.find("/devices/virtual/") != std::string_view::npos; }

// sysfs counts a disk's size in units of 512 bytes, whatever the disk's own sector size: "2048"
// gives 1048576 bytes. A missing or unreadable size, a negative one, or one whose byte count would
// overflow gives 0.
std::int64_t sizeInBytes(udev_device* dev) {
    const std::string size = attribute(dev, "size");
    std::int64_t sectors = 0;
    const auto [ptr, ec] = std::from_chars(size.data(), size.data() + size.size(), sectors);
    if (ec != std::errc{} || sectors < 0 || sectors > INT64_MAX / 512) return 0;
    return sectors * 512;
}

// Vendor and model come from the SCSI device above the disk; udev's
// identification properties stand in when it has none.
void fillIdentity(udev_device* dev, BlockUnit& unit) {
    // Parents found this way belong to the child device and live as long as it does, so they are
    // never released here or in the functions below.
    udev_device* scsi = udev_device_get_parent_with_subsystem_devtype(dev, "scsi", "scsi_device");
    unit.vendor = trimmed(attribute(scsi, "vendor"));
    unit.model = trimmed(attribute(scsi, "model"));
    if (unit.vendor.empty()) unit.vendor = text(udev_device_get_property_value(dev, "ID_VENDOR"));
    if (unit.model.empty()) unit.model = text(udev_device_get_property_value(dev, "ID_MODEL"));
}

// Finds the nearest USB device above the disk. Its path becomes parentSyspath, so the disks of a
// card reader with several slots get the same one and can be ejected together. Without a USB
// device the direct parent's path is used, or the disk's own when it has no parent, and the USB
// fields stay empty.
void fillUsbParent(udev_device* dev, BlockUnit& unit) {
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
    if (usb == nullptr) {
        udev_device* parent = udev_device_get_parent(dev);
        unit.parentSyspath = parent == nullptr ? unit.syspath : text(udev_device_get_syspath(parent));
        return;
    }
    unit.usb = true;
    unit.parentSyspath = text(udev_device_get_syspath(usb));
    unit.usbVendorId = attribute(usb, "idVendor");
    unit.usbProductId = attribute(usb, "idProduct");
    unit.usbSerial = attribute(usb, "serial");
    unit.usbSysname = text(udev_device_get_sysname(usb));
}

std::optional<BlockUnit> readUnit(udev_device* dev) {
    BlockUnit unit;
    unit.syspath = text(udev_device_get_syspath(dev));
    unit.kernelName = text(udev_device_get_sysname(dev));
    // Needs only the path and the name, so unwanted devices are dropped before any further
    // attribute is read.
    if (isVirtual(unit.syspath) || !linuxblk::isPlainDeviceName(unit.kernelName)) return std::nullopt;
    unit.devnode = text(udev_device_get_devnode(dev));
    if (unit.devnode.empty()) unit.devnode = "/dev/" + unit.kernelName;
    // The "dev" attribute is what the storage queries read too, so both agree.
    if (const auto number = linuxblk::parseDevAttribute(attribute(dev, "dev"))) {
        unit.deviceNumber = *number;
    } else {
        // Fallback for a "dev" attribute that is missing or does not parse; the number is packed
        // by the same helper module, so it stays comparable.
        const dev_t devnum = udev_device_get_devnum(dev);
        unit.deviceNumber = linuxblk::packDeviceNumber(major(devnum), minor(devnum));
    }
    unit.sizeBytes = sizeInBytes(dev);
    unit.removable = attribute(dev, "removable") == "1";
    // Either sign is enough: the kernel name still marks an optical drive when udev has set no
    // ID_CDROM property.
    unit.cdrom = text(udev_device_get_property_value(dev, "ID_CDROM")) == "1" || unit.kernelName.starts_with("sr");
    fillIdentity(dev, unit);
    fillUsbParent(dev, unit);
    return unit;
}

// Calls fn once for each device of the subsystem with the given DEVTYPE. A scan that cannot be set
// up or fails calls it for none, so callers see an empty list, not an error.
template <typename Fn>
void forEachDevice(const UdevContext& ctx, const char* subsystem, const char* devtype, Fn&& fn) {
    EnumeratePtr en(udev_enumerate_new(ctx.get()));
    if (!en) return;
    udev_enumerate_add_match_subsystem(en.get(), subsystem);
    // The subsystem alone is too wide: "block" also holds partitions, and "usb" also holds the
    // interfaces of each device.
    udev_enumerate_add_match_property(en.get(), "DEVTYPE", devtype);
    if (udev_enumerate_scan_devices(en.get()) < 0) return;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.get())) {
        // A device can vanish between the scan and this call; the null handle is then skipped. The
        // handle is released at the end of each round, so fn must not keep the pointer.
        DevicePtr dev(udev_device_new_from_syspath(ctx.get(), udev_list_entry_get_name(entry)));
        if (dev) fn(dev.get());
    }
}

}  // namespace

// udev_new may return null; the context then tests false, and the destructor has nothing to
// release.
UdevContext::UdevContext() : udev_(udev_new()) {}
UdevContext::~UdevContext() {
    if (udev_ != nullptr) udev_unref(udev_);
}

std::vector<BlockUnit> enumerateBlockUnits(const UdevContext& ctx) {
    std::vector<BlockUnit> units;
    if (!ctx) return units;
    forEachDevice(ctx, "block", "disk", [&](udev_device* dev) {
        if (auto unit = readUnit(dev)) units.push_back(std::move(*unit));
    });
    return units;
}

std::optional<std::uint64_t> readEventCount(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    // The whole line must be one number: "4711" gives 4711, while "4711x" or an empty line gives
    // nullopt.
    if (ec != std::errc{} || line.empty() || ptr != line.data() + line.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> deviceEventMark(const UdevContext& ctx) {
    if (!ctx) return std::nullopt;
    // The count is read before the queue is looked at: an event that comes
    // in between raises it, so the next mark differs.
    const auto count = readEventCount("/sys/kernel/uevent_seqnum");
    if (!count) return std::nullopt;
    udev_queue* queue = udev_queue_new(ctx.get());
    if (queue == nullptr) return std::nullopt;
    const bool settled = udev_queue_get_queue_is_empty(queue) > 0;
    udev_queue_unref(queue);
    return settled ? count : std::nullopt;
}

std::vector<UsbDevice> enumerateUsbDevices(const UdevContext& ctx) {
    std::vector<UsbDevice> devices;
    if (!ctx) return devices;
    forEachDevice(ctx, "usb", "usb_device", [&](udev_device* dev) {
        UsbDevice usb;
        usb.syspath = text(udev_device_get_syspath(dev));
        udev_device* hub = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
        // A root hub has no USB device above it, so its hub path stays empty and its port 0.
        if (hub != nullptr) {
            usb.hubSyspath = text(udev_device_get_syspath(hub));
            const std::string port = attribute(dev, "portnum");
            unsigned value = 0;
            const auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
            // The attribute counts only when it yields a number up to 255; otherwise the port is
            // taken from the kernel name, as in "1-2.4" for port 4.
            usb.hubPort = (ec == std::errc{} && !port.empty() && value <= 255)
                              ? static_cast<std::uint8_t>(value)
                              : hubPortFromSysname(text(udev_device_get_sysname(dev)));
        }
        devices.push_back(std::move(usb));
    });
    return devices;
}

// Walks down from the device that holds "/" until it meets a disk that is not virtual. With "/" on
// dm-0 over sda2, the first round steps to sda2, the second goes from the partition to sda and
// returns "sda".
std::string rootDiskName(const UdevContext& ctx) {
    struct stat st {};
    // Major number 0 marks file systems without a block device of their own, such as tmpfs or
    // overlay.
    if (!ctx || stat("/", &st) != 0 || major(st.st_dev) == 0) return {};
    DevicePtr dev(udev_device_new_from_devnum(ctx.get(), 'b', st.st_dev));
    // Device-mapper and software RAID layers: follow the first lower device.
    for (int depth = 0; dev && depth < 8; ++depth) {
        if (text(udev_device_get_devtype(dev.get())) == "partition") {
            udev_device* disk = udev_device_get_parent_with_subsystem_devtype(dev.get(), "block", "disk");
            if (disk == nullptr) return {};
            // The disk is owned by the partition that reset releases, so it needs a reference of
            // its own first.
            dev.reset(udev_device_ref(disk));
        }
        const std::string syspath = text(udev_device_get_syspath(dev.get()));
        if (!isVirtual(syspath)) return text(udev_device_get_sysname(dev.get()));
        std::error_code ec;
        std::filesystem::directory_iterator slaves(syspath + "/slaves", ec);
        // A virtual device with no lower device, a loop device for example, ends the search
        // without a name.
        if (ec || slaves == std::filesystem::directory_iterator{}) return {};
        dev.reset(
            udev_device_new_from_subsystem_sysname(ctx.get(), "block", slaves->path().filename().string().c_str()));
    }
    return {};
}

}  // namespace qv::linuxudev
