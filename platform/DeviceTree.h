#pragma once
// The facts drive discovery needs from the system's device tree, whatever the
// system: volumes that can be opened by name, the storage devices behind them,
// and the USB devices those hang on.
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// Drive types as discovery uses them.
inline constexpr std::int32_t kDriveRemovable = 2;
inline constexpr std::int32_t kDriveFixed = 3;
inline constexpr std::int32_t kDriveRemote = 4;
inline constexpr std::int32_t kDriveCdrom = 5;

// A volume that has a name the program can open (a drive letter elsewhere; a
// block device name such as "sdb" on Linux; an emulated unit's name).
struct VolumeFacts {
    std::string name;            // becomes DriveName; opened with DeviceOpener::openVolume
    std::int32_t driveType = 0;  // kDriveRemovable, kDriveFixed, kDriveRemote, kDriveCdrom, ...
    std::string deviceName;      // the system's device name behind the volume; empty when the lookup failed
};

// A disk or CD-ROM device, with or without a volume name.
struct StorageDeviceFacts {
    std::string interfacePath;        // unique path of the device; opened with openDevicePath
    std::uint32_t deviceNumber = 0;   // matches DeviceHandle::queryDeviceNumber of its volumes
    std::int32_t kind = kDriveFixed;  // 3 disk, 5 CD-ROM
    std::string friendlyName;         // e.g. "Parvelin USB Flash Disk USB Device"
    std::uint32_t deviceInstance = 0;
    std::uint32_t parentInstance = 0;  // shared by every unit of one USB device
    std::string parentInstanceId;      // USB\VID_vvvv&PID_pppp\serial for a USB parent
    std::string driveId{};             // the drive's lasting name when the tree has its own; empty: from the USB ids
};

// A USB device and the hub port it hangs on.
struct UsbDeviceFacts {
    std::string interfacePath;
    std::string hubInterfacePath;      // empty when the hub was not found
    std::uint32_t deviceInstance = 0;  // equals the parentInstance of its storage units
    std::uint32_t hubInstance = 0;
    std::uint8_t hubPort = 0;
};

class DeviceTree {
public:
    virtual ~DeviceTree() = default;
    // Volumes in the system's order.
    virtual std::vector<VolumeFacts> volumes() = 0;
    // Name of the volume holding the system (its device is the system disk).
    virtual std::string systemVolumeName() = 0;
    // Disks first, then CD-ROM devices, each in enumeration order.
    virtual std::vector<StorageDeviceFacts> storageDevices() = 0;
    virtual std::vector<UsbDeviceFacts> usbDevices() = 0;

    // One discovery pass runs between beginPass and endPass (nested calls
    // count). A tree may keep what it read at the start of a pass for the rest
    // of it, also for the opener that resolves names through it; outside a
    // pass every call reads the system afresh.
    virtual void beginPass() {}
    virtual void endPass() {}
};

// Holds a discovery pass open for its lifetime.
class DevicePassScope {
public:
    explicit DevicePassScope(DeviceTree& tree) : tree_(tree) { tree_.beginPass(); }
    ~DevicePassScope() { tree_.endPass(); }
    DevicePassScope(const DevicePassScope&) = delete;
    DevicePassScope& operator=(const DevicePassScope&) = delete;

private:
    DeviceTree& tree_;
};

}  // namespace qv
