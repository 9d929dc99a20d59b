#pragma once
// How the user space is divided between the Protected Area (the upper part)
// and the Free Area (from sector 0). The slider of the Setup Area page stands
// for the whole user space; its knob position turns into two sector counts.
#include <cstdint>
#include <optional>

namespace qv {

inline constexpr std::uint32_t kMinFreeAreaSectors = 0x10000;  // 32 MiB, the smallest Free Area

struct AreaSplit {
    std::uint32_t protectedSectors = 0;
    std::uint32_t freeSectors = 0;
    bool operator==(const AreaSplit&) const = default;
};

// userSectors: the start of the security area (everything below it is user
// space); unit: the drive's allocation unit; trackPixels: the slider's width;
// position: the knob position, 0..trackPixels (larger values count as the
// right end). A Protected Area, when there is one, has at least 32 MiB; the
// Free Area keeps at least 32 MiB and is rounded up to whole allocation units.
// nullopt when the user space cannot hold the minimum Free Area (32 MiB or
// less), or when the unit or the track width is 0.
std::optional<AreaSplit> splitUserSpace(std::uint32_t userSectors, std::uint32_t unit, std::uint32_t trackPixels,
                                        std::uint32_t position);

enum class SizeTarget : std::uint8_t { Protected, Free };

struct KnobChoice {
    std::uint32_t position = 0;  // 0..trackPixels
    AreaSplit split;
};

// What a request for one area's size comes to. The area can be `single`
// sectors (the Protected Area: 0; the Free Area: the whole user space) or
// anything from `smallest` to `largest` in the steps of the knob.
struct SizeRequest {
    std::optional<KnobChoice> choice;  // nullopt: refused
    std::uint32_t single = 0;
    std::uint32_t smallest = 0;
    std::uint32_t largest = 0;
};

// The knob position whose split gives `target` the size nearest to `sectors`
// (the smaller position on a tie), by the split rule over its trackPixels + 1
// positions. A request that cannot be met is refused rather than moved to the
// nearest end: a Protected Area of more than the largest (the Free Area would
// fall below its minimum, or the drive holds less), a non-zero Protected Area
// that would round to none, a Free Area below its minimum or larger than the
// user space. nullopt when no position can divide the drive.
std::optional<SizeRequest> requestAreaSize(std::uint32_t userSectors, std::uint32_t unit, std::uint32_t trackPixels,
                                           SizeTarget target, std::uint32_t sectors);

}  // namespace qv
