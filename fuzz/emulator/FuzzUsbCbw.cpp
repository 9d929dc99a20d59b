// Feeds the emulated drive's USB device arbitrary bulk traffic: command
// wrappers of any bytes, data and status stages of any length, and control
// requests in between (halts, resets). Nothing the host sends may make it
// read or write outside its buffers, answer more than was asked for, or hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/emulator/FuzzUsbTarget.h"

namespace {
using namespace qv;
using namespace qv::emu;
using namespace qv::emu::fuzz;
using namespace qv::emu::usb;

constexpr std::uint8_t kSignature[4] = {'U', 'S', 'B', 'C'};

std::vector<std::uint8_t> take(const std::uint8_t* data, std::size_t size, std::size_t& at, std::size_t n) {
    n = std::min(n, size - at);
    std::vector<std::uint8_t> out(data + at, data + at + n);  // exact size: an over-read is caught
    at += n;
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Config config = fuzzConfig();
    {
        const std::vector<std::uint8_t> whole(data, data + size);
        const CbwParse parse = parseCommandBlockWrapper(whole, 1);
        if (parse.check == CbwCheck::Valid && parse.cbw.command().size() > 16) __builtin_trap();
    }
    MemoryTarget target(usbFuzzState(std::span(data, size), config), config);
    UsbMassStorageDevice device(fuzzIdentity(), target, 1);
    device.setConfiguration(1);
    // Steps: [kind, length (2 bytes), payload...].
    std::size_t at = 1;
    while (at + 3 <= size) {
        const std::uint8_t kind = data[at] % 4;
        const std::size_t length = std::size_t{data[at + 1]} << 8 | data[at + 2];
        at += 3;
        if (kind == 0) {  // any bulk-out transfer
            device.bulkOut(kBulkOutEndpoint, take(data, size, at, length));
        } else if (kind == 1) {  // a bulk-in request
            const BulkInReply reply = device.bulkIn(kBulkInEndpoint, length);
            if (reply.data.size() > length) __builtin_trap();
        } else if (kind == 2) {  // a command wrapper with the right signature, the rest from the input
            std::vector<std::uint8_t> cbw(kSignature, kSignature + 4);
            const std::vector<std::uint8_t> rest = take(data, size, at, kCbwBytes - 4);
            cbw.insert(cbw.end(), rest.begin(), rest.end());
            device.bulkOut(kBulkOutEndpoint, cbw);
        } else {  // a control request between the stages
            const std::vector<std::uint8_t> setup = take(data, size, at, 8);
            if (setup.size() < 8) break;
            const SetupPacket packet{setup[0], setup[1], static_cast<std::uint16_t>(setup[2] | setup[3] << 8),
                                     static_cast<std::uint16_t>(setup[4] | setup[5] << 8),
                                     static_cast<std::uint16_t>(setup[6] | setup[7] << 8)};
            const ControlReply reply = device.control(packet, {});
            if (reply.data.size() > packet.length) __builtin_trap();
        }
    }
    return 0;
}
