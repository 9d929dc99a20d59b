#pragma once
// The two records the setup run sends: the fresh area table sector and the
// layout for SetAreaLayout.
#include <array>
#include <cstdint>
#include <vector>

#include "areamap/AreaMap.h"

namespace qv {

// The area table after a setup: the signature, the capacity, the number of
// entries (byte 9), the security-area entry (start userSectors) and, when
// protectedSectors > 0, the Protected Area entry right below it. Every other
// byte is 0: the tagged records are dropped.
std::array<std::uint8_t, kAreaTableBytes> buildSetupTableSector(const Tag4& vendorSignature, std::uint32_t capacity,
                                                                std::uint32_t userSectors, std::uint32_t securitySize,
                                                                std::uint32_t protectedSectors);

// The SetAreaLayout records of the same split: header, security area,
// Protected Area (when > 0), Free Area at 0 (when > 0).
std::vector<std::uint8_t> buildSetupLayout(std::uint32_t capacity, std::uint32_t userSectors,
                                           std::uint32_t securitySize, std::uint32_t protectedSectors,
                                           std::uint32_t freeSectors);

}  // namespace qv
