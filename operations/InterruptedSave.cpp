/*
 * Keeps a per-drive marker in the user settings for a password save that was cut short, and
 * passwordRefused copies it into the failure it builds. Without a settings store or a drive id,
 * nothing is written and the drive reads as not interrupted.
 */
#include "operations/InterruptedSave.h"

#include "platform/Settings.h"

namespace qv {

namespace {
constexpr std::string_view kSettingPrefix = "PasswordSaveInterrupted.";
constexpr std::string_view kMarked = "1";
}  // namespace

std::string interruptedSaveSetting(std::string_view driveId) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name(kSettingPrefix);
    for (const char c : driveId) {
        // Unsigned, so a byte from 0x80 up cannot give a negative index; "A1" is appended as 4131.
        const auto byte = static_cast<unsigned char>(c);
        name += kDigits[byte >> 4];
        name += kDigits[byte & 0xFu];
    }
    return name;
}

bool saveWasInterrupted(const DriveServices& services, const DeviceEntry& device) {
    if (services.settings == nullptr || device.DriveId.empty()) return false;
    const std::optional<std::string> value = services.settings->readUserValue(interruptedSaveSetting(device.DriveId));
    return value && *value == kMarked;
}

DriveFailure passwordRefused(const DriveServices& services, const DeviceEntry& device, Failure kind) {
    DriveFailure refused = DriveFailure::of(kind);
    refused.newPasswordMayBeInForce = saveWasInterrupted(services, device);
    return refused;
}

void markSaveInterrupted(const DriveServices& services, const DeviceEntry& device, bool interrupted) {
    if (services.settings == nullptr || device.DriveId.empty()) return;
    // Writes only when the state changes, so repeated calls leave the store alone.
    if (saveWasInterrupted(services, device) == interrupted) return;
    services.settings->writeUserValue(interruptedSaveSetting(device.DriveId), interrupted ? kMarked : "");
}

}  // namespace qv
