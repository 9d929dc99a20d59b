#include "emulator/usb/DriveUsbIdentity.h"

#include <charconv>

namespace qv::emu::usb {
namespace {
std::uint16_t hex4(const std::string& text) {
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return static_cast<std::uint16_t>(value);
}

std::uint16_t bcd(std::uint8_t major, std::uint8_t minor) {
    const unsigned m = major % 100;
    const unsigned n = minor % 100;
    return static_cast<std::uint16_t>((m / 10) << 12 | (m % 10) << 8 | (n / 10) << 4 | (n % 10));
}
}  // namespace

UsbIdentity identityOf(const DriveState& state, const UsbStrings& strings) {
    UsbIdentity identity;
    identity.vendorId = hex4(state.usbVendorId);
    identity.productId = hex4(state.usbProductId);
    identity.deviceRelease = bcd(state.versionMajor, state.versionMinor);
    identity.manufacturer = strings.manufacturer.value_or(state.kind == DriveKind::Supported ? "Parvelin" : "Generic");
    identity.product = strings.product.value_or(state.model);
    identity.serial = state.serial;
    return identity;
}

std::uint8_t maxLunOf(const DriveState& state) { return state.kind == DriveKind::Supported ? 1 : 0; }

}  // namespace qv::emu::usb
