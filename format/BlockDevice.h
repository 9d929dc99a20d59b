#pragma once
// Sector access to a volume that is already formatted: the unit is read and
// written in whole 512-byte sectors by block address, at most 128 sectors
// (65,536 bytes) per call.
#include <cstdint>
#include <optional>
#include <span>

namespace qv::format {

class BlockDevice {
public:
    virtual ~BlockDevice() = default;
    // Sectors the unit holds; nullopt when it cannot tell.
    virtual std::optional<std::uint64_t> blockCount() = 0;
    // Fills data (a whole number of sectors) from the given sector on.
    virtual bool readBlocks(std::uint32_t lba, std::span<std::uint8_t> data) = 0;
    // Writes data (a whole number of sectors) from the given sector on.
    virtual bool writeBlocks(std::uint32_t lba, std::span<const std::uint8_t> data) = 0;
};

}  // namespace qv::format
