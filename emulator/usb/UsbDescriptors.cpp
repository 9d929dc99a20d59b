#include "emulator/usb/UsbDescriptors.h"

#include <algorithm>

#include "util/Bytes.h"

namespace qv::emu::usb {
namespace {
constexpr std::uint16_t kUsb20 = 0x0200;
constexpr std::uint16_t kLanguageUsEnglish = 0x0409;
constexpr std::uint8_t kManufacturerString = 1;
constexpr std::uint8_t kProductString = 2;
constexpr std::uint8_t kSerialString = 3;
constexpr std::size_t kMaxStringCharacters = 126;  // a descriptor's length byte holds 2 + 2 x 126
}  // namespace

std::vector<std::uint8_t> deviceDescriptor(const UsbIdentity& identity) {
    std::vector<std::uint8_t> d(18, 0);
    d[0] = 18;                 // bLength
    d[1] = kDeviceDescriptor;  // bDescriptorType
    put_le16(d, 2, kUsb20);    // bcdUSB
    // bDeviceClass, bDeviceSubClass, bDeviceProtocol 0: given by the interface
    d[7] = kControlMaxPacket;  // bMaxPacketSize0
    put_le16(d, 8, identity.vendorId);
    put_le16(d, 10, identity.productId);
    put_le16(d, 12, identity.deviceRelease);
    d[14] = kManufacturerString;  // iManufacturer
    d[15] = kProductString;       // iProduct
    d[16] = kSerialString;        // iSerialNumber
    d[17] = 1;                    // bNumConfigurations
    return d;
}

std::vector<std::uint8_t> configurationDescriptor() {
    std::vector<std::uint8_t> d(9 + 9 + 7 + 7, 0);
    // Configuration.
    d[0] = 9;
    d[1] = kConfigurationDescriptor;
    put_le16(d, 2, static_cast<std::uint16_t>(d.size()));  // wTotalLength
    d[4] = 1;                                              // bNumInterfaces
    d[5] = kConfigurationValue;                            // bConfigurationValue
    d[7] = 0x80;                                           // bmAttributes: bus-powered
    d[8] = 50;                                             // bMaxPower: 100 mA
    // Interface 0, alternate setting 0.
    d[9] = 9;
    d[10] = 4;
    d[13] = 2;  // bNumEndpoints
    d[14] = kInterfaceClassMassStorage;
    d[15] = kInterfaceSubclassScsi;
    d[16] = kInterfaceProtocolBulkOnly;
    // Bulk endpoints.
    for (std::size_t at : {std::size_t{18}, std::size_t{25}}) {
        d[at] = 7;
        d[at + 1] = 5;
        d[at + 2] = at == 18 ? kBulkInEndpoint : kBulkOutEndpoint;
        d[at + 3] = 0x02;  // bmAttributes: bulk
        put_le16(d, at + 4, kBulkMaxPacket);
    }
    return d;
}

std::vector<std::uint8_t> deviceQualifierDescriptor() {
    std::vector<std::uint8_t> d(10, 0);
    d[0] = 10;
    d[1] = kDeviceQualifierDescriptor;
    put_le16(d, 2, kUsb20);
    d[6] = kControlMaxPacket;
    d[7] = 1;  // bNumConfigurations
    return d;
}

std::optional<std::vector<std::uint8_t>> stringDescriptor(const UsbIdentity& identity, std::uint8_t index) {
    if (index == 0) {
        std::vector<std::uint8_t> languages{4, kStringDescriptor, 0, 0};
        put_le16(languages, 2, kLanguageUsEnglish);
        return languages;
    }
    const std::string* text = index == kManufacturerString ? &identity.manufacturer
                              : index == kProductString    ? &identity.product
                              : index == kSerialString     ? &identity.serial
                                                           : nullptr;
    if (text == nullptr) return std::nullopt;
    const std::size_t characters = std::min(text->size(), kMaxStringCharacters);
    std::vector<std::uint8_t> d(2 + 2 * characters, 0);
    d[0] = static_cast<std::uint8_t>(d.size());
    d[1] = kStringDescriptor;
    for (std::size_t i = 0; i < characters; ++i) {
        const auto c = static_cast<unsigned char>((*text)[i]);
        d[2 + 2 * i] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    return d;
}

}  // namespace qv::emu::usb
