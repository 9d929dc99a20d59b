// Feeds arbitrary command blocks, data and state records to the controller
// model: nothing a host or a state file sends may make it step outside its
// buffers or the medium.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/emulator/FuzzMemoryDrive.h"

namespace {
using namespace qv;
using namespace qv::emu;
using namespace qv::emu::fuzz;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Config config = fuzzConfig();
    DriveState state = startState(std::span(data, size), config);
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
