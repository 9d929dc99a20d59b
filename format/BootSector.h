#pragma once
// The boot sectors of FAT32 and FAT16 volumes and the FAT32 FSInfo sector,
// each a plain record with encode into 512 bytes and decode from them.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "format/FatLayout.h"

namespace qv::format {

inline constexpr std::size_t kSectorSize = 512;
using Sector = std::array<std::uint8_t, kSectorSize>;

// Boot sector fields that differ between volumes; the rest is fixed.
struct BootSector {
    FatType type = FatType::Fat32;
    std::uint8_t sectorsPerCluster = 1;
    std::uint16_t reservedSectors = 0;
    std::uint32_t hiddenSectors = 0;  // FAT32 only
    std::uint32_t totalSectors = 0;   // FAT32: 32-bit field; FAT16: 16-bit field (at most 65,535)
    std::uint32_t fatSectors = 0;
    std::uint32_t volumeId = 0;

    // Fixed values, kept to be checked by decode.
    static constexpr std::uint8_t kMedia = 0xF8;
    static constexpr std::uint16_t kSectorsPerTrack = 63;
    static constexpr std::uint16_t kHeads = 255;
    static constexpr std::uint8_t kDriveNumber = 0x80;
    static constexpr std::uint8_t kExtendedSignature = 0x29;
    static constexpr std::uint32_t kRootCluster = 2;
    static constexpr std::uint16_t kFsInfoSector = 1;
    static constexpr std::uint16_t kBackupBootSector = 6;

    static BootSector fromLayout(const FatLayout& layout, std::uint32_t hiddenSectors, std::uint32_t volumeId);
    Sector encode() const;
    // Reads a sector this builder wrote (jump, signature and file-system name
    // decide the type); nullopt when the bytes are not such a boot sector.
    static std::optional<BootSector> decode(std::span<const std::uint8_t> bytes);
};

struct FsInfoSector {
    std::uint32_t freeClusters = 0xFFFFFFFF;
    std::uint32_t nextFreeCluster = 0xFFFFFFFF;

    static constexpr std::uint32_t kLeadSignature = 0x41615252;
    static constexpr std::uint32_t kStructSignature = 0x61417272;
    static constexpr std::uint32_t kTrailSignature = 0xAA550000;

    Sector encode() const;
    static std::optional<FsInfoSector> decode(std::span<const std::uint8_t> bytes);
};

}  // namespace qv::format
