// The test that decides whether a device-table entry is a drive of this program.
#include <algorithm>
#include <cstring>

#include "device/Discovery.h"

namespace qv {
namespace {

constexpr std::string_view kSupportedModel = "QM517";
constexpr std::size_t kVersionMajorAt = 1;
constexpr std::size_t kVersionMinorAt = 2;

// USB\VID_vvvv&PID_pppp\serial: the vendor ID starts at index 8, the product ID at 17.
constexpr std::size_t kVendorIdAt = 8;
constexpr std::size_t kProductIdAt = 17;
constexpr std::size_t kIdDigits = 4;
// 17 + 4 = 21 characters reach the end of the product ID; a serial is not required here.
constexpr std::size_t kParentIdMinLength = kProductIdAt + kIdDigits;

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    return out;
}

// The name may fill the array without a terminator, hence the bounded length. The match is exact
// and respects case: "QM5170" and "qm517" both fail.
bool modelIsSupported(const DeviceEntry& entry) {
    const auto& model = entry.ControllerModel;
    const std::size_t length = strnlen(model.data(), model.size());
    return std::string_view(model.data(), length) == kSupportedModel;
}

// Above 1.1: 1.2 and 2.0 pass, 1.1 and 0.x do not.
bool versionIsSupported(const DeviceEntry& entry) {
    const std::uint8_t major = entry.InquiryReply[kVersionMajorAt];
    const std::uint8_t minor = entry.InquiryReply[kVersionMinorAt];
    // The minor number counts only for major 1, so 2.0 passes although its minor is below 2.
    return major != 0 && (major != 1 || minor >= 2);
}

bool usbIdsMatch(const DeviceEntry& entry, const Config& config) {
    const std::string_view id = entry.ParentInstanceId;
    // Keeps both substr calls within the id. Only the digits at the fixed positions are compared,
    // in either case.
    if (id.size() < kParentIdMinLength) return false;
    return upper(id.substr(kVendorIdAt, kIdDigits)) == upper(config.usbVendorId) &&
           upper(id.substr(kProductIdAt, kIdDigits)) == upper(config.usbProductId);
}

}  // namespace

// InquiryOk is tested before the model and version, which come from that reply.
bool isSupportedDrive(const DeviceEntry& entry, const Config& config) {
    return !entry.OnSystemDisk && entry.BusType == kBusTypeUsb && entry.InquiryOk && modelIsSupported(entry) &&
           versionIsSupported(entry) && usbIdsMatch(entry, config) && (entry.FlashStatus[0] & 0x80) == 0;
}

// Without a reply there is no model or version to test, so the USB IDs decide. An entry cannot
// satisfy both this and isSupportedDrive, as they need opposite values of InquiryOk.
bool isUnansweredDrive(const DeviceEntry& entry, const Config& config) {
    return !entry.OnSystemDisk && entry.BusType == kBusTypeUsb && !entry.InquiryOk && usbIdsMatch(entry, config);
}

}  // namespace qv
