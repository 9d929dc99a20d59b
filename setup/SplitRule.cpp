#include "setup/SplitRule.h"

#include <algorithm>

namespace qv {

std::optional<AreaSplit> splitUserSpace(std::uint32_t userSectors, std::uint32_t unit, std::uint32_t trackPixels,
                                        std::uint32_t position) {
    if (userSectors <= kMinFreeAreaSectors || unit == 0 || trackPixels == 0) return std::nullopt;
    const std::uint64_t total = userSectors;
    const std::uint64_t alloc = unit;
    const std::uint64_t pixels = trackPixels;
    const std::uint64_t pos = std::min<std::uint64_t>(position, pixels);
    const std::uint64_t perPixel = total / pixels;
    const std::uint64_t largestProtected = total - kMinFreeAreaSectors;

    std::uint64_t prot = pos * perPixel;
    if (pos == pixels) prot = total;
    prot = std::min(prot, largestProtected);
    if (prot > 0 && prot < kMinFreeAreaSectors) {
        // The smallest Protected Area: 32 MiB plus what keeps the Free Area on a unit boundary.
        prot = kMinFreeAreaSectors + total % alloc;
    } else if (prot != 0 && prot != largestProtected) {
        std::uint64_t free = total - prot;
        if (free % alloc != 0) free += alloc - free % alloc;
        prot = free >= total ? 0 : total - free;
    }
    // Small user spaces: never let the Protected Area eat into the minimum Free Area.
    prot = std::min(prot, largestProtected);
    return AreaSplit{static_cast<std::uint32_t>(prot), static_cast<std::uint32_t>(total - prot)};
}

}  // namespace qv
