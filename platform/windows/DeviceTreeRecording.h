#pragma once
// What the Windows device tree shows, recorded as plain data, and the pure
// reading of such a record into the facts discovery consumes. The live
// recorder (WindowsDeviceTree) fills a recording from the logical drives,
// SetupAPI, cfgmgr32 and the storage and USB hub queries; tests give
// recordings of their own.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/DeviceTree.h"

namespace qv::win {

// The detail record of a device interface that needs no bytes or more than
// this many is skipped, as is one whose detail cannot be read.
inline constexpr std::uint32_t kMaxInterfaceDetailBytes = 1024;
// Hub connections asked for a device's driver key: indexes 0 to 7.
inline constexpr std::size_t kHubConnectionsAsked = 8;

struct RecordedVolume {
    std::string root;                      // "E:\" as the logical drive strings give it
    std::int32_t driveType = 0;            // GetDriveType
    std::optional<std::string> dosDevice;  // QueryDosDevice of "E:"; nullopt when it failed
};

struct RecordedInterface {
    std::string path;                           // the interface's device path
    std::uint32_t detailBytes = 0;              // size the detail record asked for
    bool detailRead = false;                    // the detail record and its device were read
    std::string friendlyName;                   // SPDRP_FRIENDLYNAME, may be empty
    std::string driverKey;                      // SPDRP_DRIVER (USB devices)
    bool opened = false;                        // the path opened without access rights (disks, CD-ROMs)
    std::optional<std::uint32_t> deviceNumber;  // IOCTL_STORAGE_GET_DEVICE_NUMBER on that handle
    std::uint32_t deviceInstance = 0;           // DEVINST of the device
    std::uint32_t parentInstance = 0;           // CM_Get_Parent
    std::string parentInstanceId;               // CM_Get_Device_ID of the parent
};

struct RecordedHub {
    std::string path;
    std::uint32_t deviceInstance = 0;
    // IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME per connection index; empty where it failed.
    std::array<std::string, kHubConnectionsAsked> connectionDriverKeys{};
};

struct DeviceTreeRecording {
    std::vector<RecordedVolume> volumes;  // in the logical drive strings' order
    std::string systemFolder;             // "C:\Windows\system32"
    std::vector<RecordedInterface> disks;
    std::vector<RecordedInterface> cdroms;
    std::vector<RecordedInterface> usbDevices;
    std::vector<RecordedHub> hubs;
};

std::vector<VolumeFacts> volumeFacts(const DeviceTreeRecording& recording);
// "C:" for a system folder on C:; empty when the folder names no drive.
std::string systemVolumeName(const DeviceTreeRecording& recording);
// Disks (kind 3) first, then CD-ROM devices (kind 5), each in enumeration
// order; an interface that fails the detail rule, does not open or gives no
// device number is left out.
std::vector<StorageDeviceFacts> storageFacts(const DeviceTreeRecording& recording);
// USB devices that pass the detail rule, each with the hub whose device is its
// parent and the first connection whose driver key equals its own, ignoring
// case (port 0 and no hub path when none does).
std::vector<UsbDeviceFacts> usbFacts(const DeviceTreeRecording& recording);

}  // namespace qv::win
