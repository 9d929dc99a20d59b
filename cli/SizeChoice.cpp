#include "cli/SizeChoice.h"

#include <charconv>
#include <limits>
#include <string>

namespace qv::cli {

namespace {

struct Unit {
    std::string_view suffix;
    std::uint64_t bytes;
};
constexpr std::uint64_t kSectorBytes = 512;
constexpr Unit kUnits[] = {
    {"", 1},           {"B", 1},           {"s", kSectorBytes},
    {"K", 1ULL << 10}, {"KB", 1ULL << 10}, {"KiB", 1ULL << 10},
    {"M", 1ULL << 20}, {"MB", 1ULL << 20}, {"MiB", 1ULL << 20},
    {"G", 1ULL << 30}, {"GB", 1ULL << 30}, {"GiB", 1ULL << 30},
    {"T", 1ULL << 40}, {"TB", 1ULL << 40}, {"TiB", 1ULL << 40},
};

}  // namespace

std::optional<std::uint32_t> parseSizeSectors(std::string_view text) {
    std::uint64_t number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    const std::string_view suffix(end, static_cast<std::size_t>(text.data() + text.size() - end));
    for (const Unit& unit : kUnits) {
        if (suffix != unit.suffix) continue;
        if (number > std::numeric_limits<std::uint64_t>::max() / unit.bytes) return std::nullopt;
        const std::uint64_t sectors = number * unit.bytes / kSectorBytes;
        if ((number != 0 && sectors == 0) || sectors > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(sectors);
    }
    return std::nullopt;
}

}  // namespace qv::cli
