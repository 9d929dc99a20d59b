/*
 * Turns a knob position into two area sizes, and a wanted size back into a knob position.
 * splitUserSpace holds the rule; the reverse way has no formula of its own but tries each position
 * through that rule, so a size it offers is one the knob can really give. requestAreaSize then
 * decides whether the nearest size is an acceptable answer.
 */
#include "setup/SplitRule.h"

#include <algorithm>

namespace qv {

std::optional<AreaSplit> splitUserSpace(std::uint32_t userSectors, std::uint32_t unit, std::uint32_t trackPixels,
                                        std::uint32_t position) {
    if (userSectors <= kMinFreeAreaSectors || unit == 0 || trackPixels == 0) return std::nullopt;
    const std::uint64_t total = userSectors;
    // Widened to 64 bits because rounding the Free Area up can pass the 32-bit range.
    const std::uint64_t alloc = unit;
    const std::uint64_t pixels = trackPixels;
    const std::uint64_t pos = std::min<std::uint64_t>(position, pixels);
    const std::uint64_t perPixel = total / pixels;
    const std::uint64_t largestProtected = total - kMinFreeAreaSectors;

    std::uint64_t prot = pos * perPixel;
    // perPixel is rounded down, so the right end would fall short: 1000000 sectors over 300 pixels
    // give 3333 each, 999900 in all. Taking the total lets the next line clamp to exactly the
    // largest Protected Area, 934464.
    if (pos == pixels) prot = total;
    prot = std::min(prot, largestProtected);
    if (prot > 0 && prot < kMinFreeAreaSectors) {
        // The smallest Protected Area: 32 MiB plus what keeps the Free Area on a unit boundary.
        prot = kMinFreeAreaSectors + total % alloc;
    } else if (prot != 0 && prot != largestProtected) {
        // The Free Area is rounded up and the Protected Area gives way. With 1000000 sectors, unit
        // 2048 and position 100 of 300, 333300 protected leave 666700 free, which become 667648
        // and 332352.
        std::uint64_t free = total - prot;
        if (free % alloc != 0) free += alloc - free % alloc;
        // If rounding up swallows the whole user space, there is no Protected Area; the
        // subtraction would otherwise wrap.
        prot = free >= total ? 0 : total - free;
    }
    // Small user spaces: never let the Protected Area eat into the minimum Free Area.
    prot = std::min(prot, largestProtected);
    return AreaSplit{static_cast<std::uint32_t>(prot), static_cast<std::uint32_t>(total - prot)};
}

namespace {

std::uint32_t sizeOf(const AreaSplit& split, SizeTarget target) {
    return target == SizeTarget::Protected ? split.protectedSectors : split.freeSectors;
}

std::uint64_t distance(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

// The nearest position, and the range of sizes the positions with a Protected Area give.
std::optional<SizeRequest> nearestPosition(std::uint32_t userSectors, std::uint32_t unit, std::uint32_t trackPixels,
                                           SizeTarget target, std::uint32_t sectors) {
    std::optional<SizeRequest> request;
    for (std::uint32_t position = 0; position <= trackPixels; ++position) {
        const std::optional<AreaSplit> split = splitUserSpace(userSectors, unit, trackPixels, position);
        if (!split) continue;
        if (!request) {
            request = SizeRequest{};
            request->single = target == SizeTarget::Protected ? 0 : userSectors;
            request->smallest = UINT32_MAX;
        }
        const std::uint32_t size = sizeOf(*split, target);
        if (split->protectedSectors != 0) {
            request->smallest = std::min(request->smallest, size);
            request->largest = std::max(request->largest, size);
        }
        // Strictly less, so the first and smallest position wins a tie.
        if (!request->choice || distance(size, sectors) < distance(sizeOf(request->choice->split, target), sectors)) {
            request->choice = KnobChoice{position, *split};
        }
    }
    // When no position gave a Protected Area, smallest still holds its start value; this makes the
    // range 0 to 0.
    if (request && request->smallest > request->largest) request->smallest = request->largest;
    return request;
}

}  // namespace

std::optional<SizeRequest> requestAreaSize(std::uint32_t userSectors, std::uint32_t unit, std::uint32_t trackPixels,
                                           SizeTarget target, std::uint32_t sectors) {
    std::optional<SizeRequest> request = nearestPosition(userSectors, unit, trackPixels, target, sectors);
    if (!request || !request->choice) return request;
    const std::uint32_t chosen = sizeOf(request->choice->split, target);
    // With the numbers above, a request for 10 protected sectors is nearest to 0 and is refused,
    // while 40000 is nearer to the smallest Protected Area, 66112, and gets it. A refusal drops
    // the choice but keeps the range.
    const bool refused = target == SizeTarget::Protected ? sectors > request->largest || (sectors != 0 && chosen == 0)
                                                         : sectors > userSectors || sectors < request->smallest;
    if (refused) request->choice.reset();
    return request;
}

}  // namespace qv
