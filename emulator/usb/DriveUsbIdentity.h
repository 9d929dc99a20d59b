#pragma once
// The USB identity of an emulated drive: its USB vendor and product ID, its
// version as the device release, its serial, and the manufacturer and
// product strings (as given, else the drive's inquiry vendor and its model).
#include <optional>
#include <string>

#include "emulator/DriveState.h"
#include "emulator/usb/UsbDescriptors.h"

namespace qv::emu::usb {

struct UsbStrings {
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
};

UsbIdentity identityOf(const DriveState& state, const UsbStrings& strings);

// The highest logical unit number: 1 for a drive with a secured unit, else 0.
std::uint8_t maxLunOf(const DriveState& state);

}  // namespace qv::emu::usb
