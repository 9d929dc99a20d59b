#pragma once
// Sizes typed on the command line ("2G", "512MiB", "6144M", "4194304s") and
// the knob position of the Setup Area page whose split comes closest to one.
#include <cstdint>
#include <optional>
#include <string_view>

#include "setup/SplitRule.h"

namespace qv::cli {

// A size in 512-byte sectors. Units are binary (K = 1024 bytes); a plain
// number is bytes, "s" counts sectors. nullopt for anything else, zero, or a
// size beyond what a drive can hold (2^32 sectors).
std::optional<std::uint32_t> parseSizeSectors(std::string_view text);

enum class SizeTarget { Protected, Free };

struct KnobChoice {
    std::uint32_t position = 0;  // 0..trackPixels
    AreaSplit split;
};

// The knob position whose split gives the wanted area the size nearest to
// `sectors` (the smaller position on a tie). nullopt when no position can
// divide the drive.
std::optional<KnobChoice> chooseKnobPosition(std::uint32_t userSectors, std::uint32_t unit, std::uint32_t trackPixels,
                                             SizeTarget target, std::uint32_t sectors);

}  // namespace qv::cli
