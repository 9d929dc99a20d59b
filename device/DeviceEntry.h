#pragma once
// One drive as discovery sees it. The main window keeps a table of 26; an
// entry whose diskInterfacePath is empty is a free slot, and walks over a
// table stop there. Texts are UTF-8 here; the lengths the drive list shows are
// bounded by discovery.
#include <array>
#include <cstdint>
#include <string>

namespace qv {

inline constexpr std::size_t kDeviceSlots = 26;
inline constexpr std::size_t kInquiryReplySize = 134;

struct DeviceEntry {
    std::string DriveName;           // the volume every conversation opens (a letter elsewhere, "sdb" here)
    std::int32_t DriveType = 0;      // 2 removable, 3 fixed, 5 CD-ROM; 0 marks an empty slot
    std::uint32_t DeviceNumber = 0;  // storage device number of the physical device under the volume
    std::string DosDeviceName;       // the system's device name behind the volume
    bool OnSystemDisk = false;       // the volume lies on the system disk
    bool IsSystemDrive = false;      // the system volume itself
    std::string DiskInterfacePath;   // empty: the slot is free
    std::string UsbInterfacePath;
    std::string HubInterfacePath;
    std::string FriendlyName;
    std::string DisplayLabel;      // the device box's text once folded
    std::string ParentInstanceId;  // USB\VID_vvvv&PID_pppp\serial
    std::string DriveId;           // the drive's lasting name: "usb:vvvv:pppp:SERIAL", or the device tree's own
    std::uint8_t HubPort = 0;
    std::uint32_t DeviceInstance = 0;
    std::uint32_t ParentInstance = 0;  // shared by every unit of one USB device
    std::uint32_t UsbDeviceInstance = 0;
    std::uint32_t HubInstance = 0;
    std::uint32_t BusType = 0;  // 7 = USB
    std::array<std::uint8_t, 8> ScsiAddress{};
    std::array<std::uint8_t, kInquiryReplySize> InquiryReply{};
    std::uint8_t InquirySetIndex = 0;
    std::uint8_t CommandSetIndex = 0;   // CDB byte 1 of every command signed with VendorSignature
    std::uint8_t InquiryTagAIndex = 0;  // the two further tags of the inquiry reply
    std::uint8_t InquiryTagBIndex = 0;
    std::uint8_t FlashStatusSetIndex = 0;    // CDB byte 1 of ReadFlashStatus
    std::array<char, 16> ControllerModel{};  // zero-terminated ASCII
    std::uint8_t InquiryHighFlag = 0;
    bool InquiryOk = false;
    bool InquiryLowFlag = false;
    std::int64_t DiskLength = 0;
    std::array<std::uint8_t, 16> DeviceInfo{};  // byte 3 is HandshakeLevel
    std::array<std::uint8_t, 8> FlashStatus{};
    std::string PublicDriveName;   // the Free Area's volume
    std::string SecuredDriveName;  // the Protected Area's volume; empty when it is not present

    std::uint8_t HandshakeLevel() const { return DeviceInfo[3]; }
    bool empty() const { return DiskInterfacePath.empty(); }
};

}  // namespace qv
