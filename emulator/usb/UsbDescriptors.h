#pragma once
// The USB descriptors of the emulated drive: a high-speed device with one
// configuration and one mass-storage interface (SCSI transparent command
// set, Bulk-Only transport) with a bulk-in and a bulk-out endpoint.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::emu::usb {

inline constexpr std::uint8_t kBulkInEndpoint = 0x81;
inline constexpr std::uint8_t kBulkOutEndpoint = 0x02;
inline constexpr std::uint16_t kBulkMaxPacket = 512;
inline constexpr std::uint8_t kControlMaxPacket = 64;
inline constexpr std::uint8_t kConfigurationValue = 1;
inline constexpr std::uint8_t kInterfaceClassMassStorage = 0x08;
inline constexpr std::uint8_t kInterfaceSubclassScsi = 0x06;
inline constexpr std::uint8_t kInterfaceProtocolBulkOnly = 0x50;

// What the device says about itself.
struct UsbIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t deviceRelease = 0;  // binary-coded decimal, 0x0200 for 2.00
    std::string manufacturer;
    std::string product;
    std::string serial;
};

// Descriptor types.
inline constexpr std::uint8_t kDeviceDescriptor = 1;
inline constexpr std::uint8_t kConfigurationDescriptor = 2;
inline constexpr std::uint8_t kStringDescriptor = 3;
inline constexpr std::uint8_t kDeviceQualifierDescriptor = 6;

std::vector<std::uint8_t> deviceDescriptor(const UsbIdentity& identity);
// The configuration with its interface and endpoint descriptors.
std::vector<std::uint8_t> configurationDescriptor();
std::vector<std::uint8_t> deviceQualifierDescriptor();
// Index 0 lists the languages (US English only); 1, 2 and 3 are the
// manufacturer, product and serial in UTF-16LE (ASCII characters kept,
// others replaced by '?'). nullopt for any other index.
std::optional<std::vector<std::uint8_t>> stringDescriptor(const UsbIdentity& identity, std::uint8_t index);

}  // namespace qv::emu::usb
