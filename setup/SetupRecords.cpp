/*
 * Builds the area table sector and the layout records of one split from the same sector counts, so
 * both describe the same division. The table is filled in a zeroed sector; the layout is passed on
 * to BuildAreaLayout.
 */
#include "setup/SetupRecords.h"

#include <algorithm>
#include <span>

#include "util/Bytes.h"

namespace qv {

namespace {
constexpr std::size_t kSignatureOffset = 0;   // 4 bytes
constexpr std::size_t kCapacityOffset = 4;    // big-endian 32-bit
constexpr std::size_t kEntryCountOffset = 9;  // number of area entries
constexpr std::uint8_t kSecurityType = 5;
constexpr std::uint8_t kProtectedType = 3;
}  // namespace

std::array<std::uint8_t, kAreaTableBytes> buildSetupTableSector(const Tag4& vendorSignature, std::uint32_t capacity,
                                                                std::uint32_t userSectors, std::uint32_t securitySize,
                                                                std::uint32_t protectedSectors) {
    std::array<std::uint8_t, kAreaTableBytes> sector{};
    std::span<std::uint8_t> bytes(sector);
    std::copy(vendorSignature.begin(), vendorSignature.end(), sector.begin() + kSignatureOffset);
    put_be32(bytes, kCapacityOffset, capacity);
    AreaEntry{userSectors, securitySize, kSecurityType, {}}.encode(bytes.subspan(kFirstAreaEntry, kAreaEntryBytes));
    std::uint8_t entries = 1;
    // The upper bound keeps the start below from wrapping around. With 1000000 user sectors and
    // 200000 protected ones the entry starts at 800000 and ends where the security area begins; a
    // larger Protected Area than the user space gets no entry.
    if (protectedSectors > 0 && protectedSectors <= userSectors) {
        AreaEntry{userSectors - protectedSectors, protectedSectors, kProtectedType, {}}.encode(
            bytes.subspan(kFirstAreaEntry + kAreaEntryBytes, kAreaEntryBytes));
        entries = 2;
    }
    // The count is written last, so it matches the entries encoded above: 1 or 2.
    sector[kEntryCountOffset] = entries;
    return sector;
}

std::vector<std::uint8_t> buildSetupLayout(std::uint32_t capacity, std::uint32_t userSectors,
                                           std::uint32_t securitySize, std::uint32_t protectedSectors,
                                           std::uint32_t freeSectors) {
    return BuildAreaLayout(capacity, userSectors, securitySize, protectedSectors, freeSectors);
}

}  // namespace qv
