#pragma once
// The emulated drive's USB device over the in-memory drive, for the USB fuzz
// targets: a controller per command over one state and medium.
#include <span>

#include "emulator/usb/CommandTarget.h"
#include "emulator/usb/UsbMassStorageDevice.h"
#include "fuzz/emulator/FuzzMemoryDrive.h"

namespace qv::emu::fuzz {

class MemoryTarget final : public usb::CommandTarget {
public:
    MemoryTarget(DriveState state, const Config& config) : state_(state), config_(config) {}
    CommandResult execute(Unit unit, const ScsiRequest& request) override {
        static MemoryMedium medium;  // its contents do not matter, only its bounds
        Controller controller(state_, medium, config_);
        CommandResult result = controller.execute(unit, request);
        if (result.transferred > request.data.size()) __builtin_trap();
        return result;
    }

private:
    DriveState state_;
    const Config& config_;
};

// A drive from the first input byte: HandshakeLevel, and whether it has an
// open Protected Area, so that both units serve.
inline DriveState usbFuzzState(std::span<const std::uint8_t> input, const Config& config) {
    const std::uint8_t pick = input.empty() ? 0 : input[0];
    DriveState s = factoryState(config, pick % 3);
    if (pick & 0x04) {
        s.freeArea = {0, 512};
        s.protectedArea = {512, kMedium - 64 - 512};
        s.lockState = 3;
    }
    return s;
}

inline usb::UsbIdentity fuzzIdentity() { return usb::UsbIdentity{0x3F1A, 0x51C7, 0x0200, "Parvelin", "QM517", "QV1"}; }

}  // namespace qv::emu::fuzz
