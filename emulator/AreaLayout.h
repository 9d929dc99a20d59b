#pragma once
// The controller's view of the area layout: the factory area table sector,
// and the layout records the host sends to divide the medium anew.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "emulator/DriveState.h"
#include "util/Config.h"

namespace qv::emu {

// Area table of a factory-fresh drive: signature, capacity, one type-5 entry
// for the security area after the user space.
std::array<std::uint8_t, 512> factoryAreaTable(const Config& config, std::uint32_t mediumSectors,
                                               AreaRange securityArea);

struct LayoutParseResult {
    bool ok = false;
    AreaRange freeArea;
    AreaRange protectedArea;
    AreaRange securityArea;
    std::string error;
};

// Checks layout records against a medium of mediumSectors sectors: a header
// (last sector of the medium, then 1), then one entry each of type 5 (required),
// 3 and 7 (optional), no empty entries, no other types, nothing beyond the
// medium and no two areas overlapping.
LayoutParseResult parseLayoutRecords(std::span<const std::uint8_t> records, std::uint32_t mediumSectors);

}  // namespace qv::emu
