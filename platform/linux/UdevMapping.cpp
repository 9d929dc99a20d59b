/*
 * Turns the raw udev facts of a unit into the identifiers, names and yes-or-no answers that
 * discovery and eject work with. The functions touch no device and keep no state, so equal input
 * gives equal output. Missing facts are expected: they lead to an empty string, a zero or false,
 * not to an error.
 */
#include "platform/linux/UdevMapping.h"

#include <cctype>

namespace qv::linuxudev {

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool isHexId(std::string_view text) {
    if (text.size() != 4) return false;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

std::uint32_t instanceNumber(std::string_view syspath) {
    std::uint32_t hash = 2166136261U;
    for (const char c : syspath) {
        // The cast keeps the hash the same on platforms where char is signed and where it is not.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619U;
    }
    return hash == 0 ? 1 : hash;  // 0 means "none" to discovery
}

std::string parentInstanceId(const BlockUnit& unit) {
    if (!unit.usb) return {};
    // A device without a serial is told apart by its place on the bus, so its identifier changes
    // when it is plugged in elsewhere.
    const std::string serial = unit.usbSerial.empty() ? unit.usbSysname : unit.usbSerial;
    return "USB\\VID_" + upper(unit.usbVendorId) + "&PID_" + upper(unit.usbProductId) + "\\" + serial;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\n");
    return std::string(text.substr(first, last - first + 1));
}

std::string friendlyName(const BlockUnit& unit) {
    std::string name = trimmed(unit.vendor);
    const std::string model = trimmed(unit.model);
    // The separating blank is added only between two non-empty parts, so a missing vendor leaves
    // no leading blank.
    if (!model.empty()) name += name.empty() ? model : " " + model;
    if (unit.usb) name += name.empty() ? "USB Device" : " USB Device";
    return name;
}

bool isSupportedUnit(const BlockUnit& unit, std::string_view vendorId, std::string_view productId) {
    if (!unit.usb || !isHexId(unit.usbVendorId) || !isHexId(unit.usbProductId)) return false;
    // The configured IDs are checked as strictly as the device's own, so empty or malformed IDs
    // never match each other.
    if (!isHexId(vendorId) || !isHexId(productId)) return false;
    return upper(unit.usbVendorId) == upper(vendorId) && upper(unit.usbProductId) == upper(productId);
}

// Reads the digits after the last dot or dash. "usb1" has neither and gives 0, as does a last part
// that contains anything but digits, such as "1-2:1.0a".
std::uint8_t hubPortFromSysname(std::string_view sysname) {
    const auto cut = sysname.find_last_of(".-");
    if (cut == std::string_view::npos || cut + 1 >= sysname.size()) return 0;
    unsigned value = 0;
    for (const char c : sysname.substr(cut + 1)) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so a long run of digits cannot overflow value: "1-256" gives 0.
        if (value > 255) return 0;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace qv::linuxudev
