#pragma once
// A small emulated drive kept in memory for the emulator's fuzz targets: a
// medium of 1024 sectors that traps any access outside it, the fuzzing
// configuration, and a start state (decoded from the input when it holds a
// state record, else a factory drive).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "emulator/AreaLayout.h"
#include "emulator/Controller.h"
#include "emulator/DriveState.h"

namespace qv::emu::fuzz {

inline constexpr std::uint32_t kMedium = 1024;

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

inline Config fuzzConfig() {
    Config c;
    c.vendorSignature = {'D', 'Q', 'V', 'C'};
    c.inquirySignature = {'D', 'Q', 'V', 'I'};
    c.flashStatusSignature = {'D', 'Q', 'V', 'F'};
    c.keystreamTapA = 0;
    c.keystreamTapB = 1;
    return c;
}

// A factory drive of kMedium sectors with an open session; level picks the HandshakeLevel.
inline DriveState factoryState(const Config& config, std::uint8_t level) {
    DriveState s;
    s.mediumSectors = kMedium;
    s.allocationUnit = 64;
    s.freeArea = {0, kMedium - 64};
    s.securityArea = {kMedium - 64, 64};
    s.handshakeLevel = level;
    s.sessionOpen = true;
    s.areaTable = factoryAreaTable(config, kMedium, s.securityArea);
    return s;
}

inline DriveState startState(std::span<const std::uint8_t> input, const Config& config) {
    if (auto decoded = DriveState::decode(input); decoded && decoded->mediumSectors <= kMedium) return *decoded;
    return factoryState(config, input.empty() ? 2 : input[0] % 3);
}

}  // namespace qv::emu::fuzz
