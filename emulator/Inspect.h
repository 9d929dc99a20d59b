#pragma once
// What `quenvault-emu inspect` shows of a drive: capacity, allocation unit,
// the areas, the area table entries, lock state and the tags of the eight
// security slots (never their contents).
#include <array>
#include <cstdint>
#include <string>

#include "emulator/DriveState.h"

namespace qv::emu {

struct SlotSummary {
    bool free = true;      // bytes 0 and 1 are both zero
    std::uint8_t tag = 0;  // byte 0
};

std::string inspectText(const DriveState& state, const std::array<SlotSummary, 8>& slots, bool signatureOk);
std::string inspectJson(const DriveState& state, const std::array<SlotSummary, 8>& slots, bool signatureOk);

}  // namespace qv::emu
