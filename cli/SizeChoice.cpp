/*
 * Turns a typed size into a 32-bit count of whole sectors, or an error text.
 */
#include "cli/SizeChoice.h"

#include <limits>

#include "util/SizeText.h"

namespace qv::cli {

SizeSectors parseSizeSectors(std::string_view text) {
    const SizeReading reading = readSize(text);
    if (!reading.bytes) return {std::nullopt, reading.error};
    constexpr std::uint64_t kSectorBytes = 512;
    // 1000 bytes give 1 sector; 511 give 0 and are refused below, while a plain 0 passes.
    const std::uint64_t sectors = *reading.bytes / kSectorBytes;
    if (*reading.bytes != 0 && sectors == 0)
        return {std::nullopt, "\"" + std::string(text) + "\" is less than one sector"};
    if (sectors > std::numeric_limits<std::uint32_t>::max()) {
        return {std::nullopt, "\"" + std::string(text) + "\" is larger than any drive can be"};
    }
    return {static_cast<std::uint32_t>(sectors), {}};
}

}  // namespace qv::cli
