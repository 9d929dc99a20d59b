#include "emulator/AreaLayout.h"

#include <algorithm>

#include "util/Bytes.h"

namespace qv::emu {
namespace {
constexpr std::size_t kRecordSize = 16;
// Area entry: start, size, type byte.
constexpr std::size_t kEntryStart = 0;
constexpr std::size_t kEntrySize = 4;
constexpr std::size_t kEntryType = 8;
constexpr std::uint8_t kTypeProtected = 3;
constexpr std::uint8_t kTypeSecurity = 5;
constexpr std::uint8_t kTypeFree = 7;

bool overlaps(AreaRange a, AreaRange b) {
    if (a.size == 0 || b.size == 0) return false;
    return a.start < b.end() && b.start < a.end();
}
}  // namespace

std::array<std::uint8_t, 512> factoryAreaTable(const Config& config, std::uint32_t mediumSectors,
                                               AreaRange securityArea) {
    std::array<std::uint8_t, 512> table{};
    std::copy(config.vendorSignature.begin(), config.vendorSignature.end(), table.begin());
    put_be32(table, 4, mediumSectors);
    table[9] = 1;  // one area entry
    put_be32(table, 16 + kEntryStart, securityArea.start);
    put_be32(table, 16 + kEntrySize, securityArea.size);
    table[16 + kEntryType] = kTypeSecurity;
    return table;
}

LayoutParseResult parseLayoutRecords(std::span<const std::uint8_t> records, std::uint32_t mediumSectors) {
    LayoutParseResult result;
    if (records.size() < 2 * kRecordSize || records.size() % kRecordSize != 0 || records.size() > 8 * kRecordSize) {
        result.error = "layout records must be a header and one to seven entries";
        return result;
    }
    if (get_be32(records, 0) != mediumSectors - 1 || get_be32(records, 4) != 1) {
        result.error = "layout header does not match the medium";
        return result;
    }
    bool seen[3] = {false, false, false};
    for (std::size_t at = kRecordSize; at < records.size(); at += kRecordSize) {
        AreaRange range{get_be32(records, at + kEntryStart), get_be32(records, at + kEntrySize)};
        std::uint8_t type = records[at + kEntryType];
        AreaRange* target = nullptr;
        bool* once = nullptr;
        if (type == kTypeSecurity) {
            target = &result.securityArea;
            once = &seen[0];
        } else if (type == kTypeProtected) {
            target = &result.protectedArea;
            once = &seen[1];
        } else if (type == kTypeFree) {
            target = &result.freeArea;
            once = &seen[2];
        }
        if (target == nullptr || *once) {
            result.error = "unknown or repeated area type " + std::to_string(type);
            return result;
        }
        if (range.size == 0 || range.end() > mediumSectors) {
            result.error = "area of type " + std::to_string(type) + " is empty or lies beyond the medium";
            return result;
        }
        *once = true;
        *target = range;
    }
    if (!seen[0] || result.securityArea.size < 8) {
        result.error = "the security area is missing or smaller than eight slots";
        return result;
    }
    if (overlaps(result.freeArea, result.protectedArea) || overlaps(result.freeArea, result.securityArea) ||
        overlaps(result.protectedArea, result.securityArea)) {
        result.error = "areas overlap";
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace qv::emu
