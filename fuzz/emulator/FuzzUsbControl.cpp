// Feeds the emulated drive's USB device arbitrary control transfers (setup
// packets with or without a data stage) and configuration changes: every
// request is answered or stalled, never with more bytes than asked for.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/emulator/FuzzUsbTarget.h"

namespace {
using namespace qv;
using namespace qv::emu;
using namespace qv::emu::fuzz;
using namespace qv::emu::usb;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Config config = fuzzConfig();
    MemoryTarget target(usbFuzzState(std::span(data, size), config), config);
    UsbMassStorageDevice device(fuzzIdentity(), target, size > 1 ? data[1] & 1 : 1);
    // Transfers: [setup (8 bytes), data length, data...]; a setup whose first
    // byte is 0xFF sets the configuration and interface from its next bytes.
    std::size_t at = 2;
    while (at + 9 <= size) {
        const std::uint8_t* s = data + at;
        const std::size_t dataLength = std::min<std::size_t>(s[8], size - at - 9);
        const std::vector<std::uint8_t> out(s + 9, s + 9 + dataLength);  // exact size
        at += 9 + dataLength;
        if (s[0] == 0xFF) {
            device.setConfiguration(s[1]);
            device.setInterface(s[2], s[3]);
            continue;
        }
        const SetupPacket packet{s[0], s[1], static_cast<std::uint16_t>(s[2] | s[3] << 8),
                                 static_cast<std::uint16_t>(s[4] | s[5] << 8),
                                 static_cast<std::uint16_t>(s[6] | s[7] << 8)};
        const ControlReply reply = device.control(packet, out);
        if (reply.data.size() > packet.length) __builtin_trap();
        if (reply.stall && !reply.data.empty()) __builtin_trap();
    }
    return 0;
}
