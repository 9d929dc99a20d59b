#pragma once
// A small device tree with handles whose controllers answer the three
// identification commands, for testing discovery without a drive.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceEntry.h"
#include "platform/DeviceTree.h"
#include "platform/PassThrough.h"
#include "util/Config.h"

namespace qv::test {

Config discoveryConfig();

// An inquiry reply: version, flags, tags, eight bytes, model length, model.
std::array<std::uint8_t, kInquiryReplySize> inquiryReply(std::uint8_t major, std::uint8_t minor,
                                                         const std::vector<std::string>& tags, const std::string& model,
                                                         std::uint8_t byte3 = 0, std::uint8_t byte4 = 0);
// The reply of a supported controller: version 1.2, tags I ? C A F B as the
// configuration names them (command set 2, flash status set 4), model "QM517".
std::array<std::uint8_t, kInquiryReplySize> supportedReply(const Config& config);

// The controller of one USB device; shared by its units.
struct FakeController {
    bool answersInquiry = true;
    std::array<std::uint8_t, kInquiryReplySize> inquiry{};
    std::array<std::uint8_t, 16> deviceInfo{};
    std::array<std::uint8_t, 4> flashStatus{};
    int inquiries = 0;
    std::vector<std::uint8_t> deviceInfoSets;   // CDB byte 1 of each ReadDeviceInfo
    std::vector<std::uint8_t> flashStatusSets;  // CDB byte 1 of each ReadFlashStatus
};

// What opening a volume or device path gives.
struct FakeTarget {
    std::optional<std::uint32_t> deviceNumber;
    std::optional<std::uint32_t> busType;
    std::int64_t length = 0;
    std::shared_ptr<FakeController> controller;  // null: every command fails
};

class FakeSystem final : public DeviceTree, public DeviceOpener {
public:
    explicit FakeSystem(const Config& config) : config_(config) {}

    std::vector<VolumeFacts> volumeList;
    std::string systemVolume;
    std::vector<StorageDeviceFacts> devices;
    std::vector<UsbDeviceFacts> usb;
    std::map<std::string, FakeTarget> volumeTargets;  // by volume name
    std::map<std::string, FakeTarget> pathTargets;    // by device path
    std::vector<std::string> opened;                  // "volume:sdb:cmd", "path:..." in order

    // A fixed internal disk "sda" (number 0) holding the system volume.
    void addSystemDisk();
    // A USB device with one unit per friendly name; units listed in volumeNames
    // (empty for a unit without a volume) get volumes numbered from `number`.
    std::shared_ptr<FakeController> addUsbDevice(std::uint32_t parentInstance, const std::string& parentId,
                                                 const std::vector<std::string>& friendlyNames,
                                                 const std::vector<std::string>& volumeNames, std::uint32_t number);

    std::vector<VolumeFacts> volumes() override { return volumeList; }
    std::string systemVolumeName() override { return systemVolume; }
    std::vector<StorageDeviceFacts> storageDevices() override { return devices; }
    std::vector<UsbDeviceFacts> usbDevices() override { return usb; }

    std::unique_ptr<DeviceHandle> openVolume(std::string_view driveName, OpenMode mode) override;
    std::unique_ptr<DeviceHandle> openDevicePath(std::string_view interfacePath) override;

private:
    const Config& config_;
};

}  // namespace qv::test
