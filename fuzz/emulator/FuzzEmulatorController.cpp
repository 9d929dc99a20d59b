// Feeds arbitrary command blocks, data and state records to the controller
// model: nothing a host or a state file sends may make it step outside its
// buffers or the medium.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/AreaLayout.h"
#include "emulator/Controller.h"
#include "emulator/DriveState.h"

namespace {
using namespace qv;
using namespace qv::emu;

constexpr std::uint32_t kMedium = 1024;

class MemoryMedium final : public Medium {
public:
    bool read(std::uint64_t sector, std::span<std::uint8_t> out) override {
        if (out.size() % 512 != 0 || sector + out.size() / 512 > kMedium) __builtin_trap();
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(sector * 512), out.size(), out.begin());
        return true;
    }
    bool write(std::uint64_t sector, std::span<const std::uint8_t> in) override {
        if (in.size() % 512 != 0 || sector + in.size() / 512 > kMedium) __builtin_trap();
        std::copy(in.begin(), in.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(sector * 512));
        return true;
    }

private:
    std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(std::size_t{kMedium} * 512);
};

Config fuzzConfig() {
    Config c;
    c.vendorSignature = {'D', 'Q', 'V', 'C'};
    c.inquirySignature = {'D', 'Q', 'V', 'I'};
    c.flashStatusSignature = {'D', 'Q', 'V', 'F'};
    c.keystreamTapA = 0;
    c.keystreamTapB = 1;
    return c;
}

DriveState startState(const std::uint8_t* data, std::size_t size, const Config& config) {
    // A state record from the input when it decodes, a factory drive otherwise.
    if (auto decoded = DriveState::decode(std::span(data, size)); decoded && decoded->mediumSectors <= kMedium)
        return *decoded;
    DriveState s;
    s.mediumSectors = kMedium;
    s.allocationUnit = 64;
    s.freeArea = {0, kMedium - 64};
    s.securityArea = {kMedium - 64, 64};
    s.handshakeLevel = size > 0 ? data[0] % 3 : 2;
    s.sessionOpen = true;
    s.areaTable = factoryAreaTable(config, kMedium, s.securityArea);
    return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Config config = fuzzConfig();
    DriveState state = startState(data, size, config);
    static MemoryMedium medium;  // its contents do not matter, only its bounds
    Controller controller(state, medium, config);
    // Commands: [unit, cdb length, direction, data length (2 bytes), cdb..., data...].
    std::size_t at = size >= DriveState::kSize ? DriveState::kSize : 1;
    while (at + 5 <= size) {
        const Unit unit = (data[at] & 1) ? Unit::Secured : Unit::Free;
        const std::size_t cdbLength = std::size_t{data[at + 1]} % 17;
        const auto direction = static_cast<DataDirection>(data[at + 2] % 3);
        const std::size_t dataLength = std::size_t{data[at + 3]} << 8 | data[at + 4];
        at += 5;
        if (at + cdbLength > size) break;
        std::vector<std::uint8_t> cdb(data + at, data + at + cdbLength);
        at += cdbLength;
        std::vector<std::uint8_t> buffer(dataLength);
        const std::size_t take = std::min(dataLength, size - at);
        std::copy_n(data + at, take, buffer.begin());
        at += take;
        ScsiOutcome outcome = controller.execute(unit, ScsiRequest{cdb, buffer, direction, 3}).outcome;
        if (outcome.senseLength > outcome.sense.size()) __builtin_trap();
    }
    parseLayoutRecords(std::span(data, size), kMedium);
    return 0;
}
