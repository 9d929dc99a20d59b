#pragma once
// The geometry of one FAT32 or FAT16 volume laid over an area of the drive:
// cluster size, reserved sectors, FAT size, cluster count and the number of
// sectors cleared before the structures are written. Sector numbers count
// from the first sector of the area.
#include <cstdint>
#include <optional>

namespace qv::format {

enum class FatType : std::uint8_t { Fat16, Fat32 };

// Area: the vendor sector write addressed by area selector. Volume: standard
// block writes on the unit that presents the area.
enum class Binding : std::uint8_t { Area, Volume };

inline constexpr std::uint32_t kBytesPerSector = 512;
inline constexpr std::uint32_t kFatCopies = 2;
inline constexpr std::uint32_t kFat32DefaultReserved = 32;
inline constexpr std::uint32_t kFat16Reserved = 4;
inline constexpr std::uint32_t kFat16FatSectors = 254;
inline constexpr std::uint32_t kFat16RootEntries = 512;
inline constexpr std::uint32_t kFat16RootSectors = 32;
inline constexpr std::uint32_t kFat16MaxDeclaredSectors = 0xFFFF;
inline constexpr std::uint32_t kMinReservedSectors = 8;  // boot, FSInfo, ..., backups at 6 and 7

struct FatLayout {
    FatType type = FatType::Fat32;
    Binding binding = Binding::Area;
    std::uint64_t areaSectors = 0;
    std::uint32_t totalSectors = 0;  // as the boot sector declares it
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t reservedSectors = 0;
    std::uint32_t fatSectors = 0;      // one copy
    std::uint32_t rootDirSectors = 0;  // fixed root directory (FAT16 only)
    std::uint32_t clusterCount = 0;    // data clusters of the declared volume
    std::uint32_t zeroSectors = 0;     // cleared from the first sector before anything else

    std::uint32_t firstFatSector() const { return reservedSectors; }
    std::uint32_t secondFatSector() const { return reservedSectors + fatSectors; }
    std::uint32_t rootDirSector() const { return reservedSectors + kFatCopies * fatSectors; }
    std::uint32_t firstDataSector() const { return rootDirSector() + rootDirSectors; }
    std::uint32_t systemSectors() const { return firstDataSector() + sectorsPerCluster; }
    std::uint32_t clusterSector(std::uint32_t cluster) const {
        return firstDataSector() + (cluster - 2) * sectorsPerCluster;
    }
};

// Sectors per cluster for an area, from its size in MiB. Below 1 GiB the
// volume binding's FAT32 uses 2 sectors per cluster, everything else 1.
std::uint32_t sectorsPerClusterFor(std::uint64_t areaSectors, FatType type, Binding binding);

// FAT size = floor(4 * (total - reserved) / (spc * bytes + 4 * copies)) + 1.
std::uint32_t get_fat_size_sectors(std::uint32_t totalSectors, std::uint32_t reservedSectors,
                                   std::uint32_t bytesPerSector, std::uint32_t fatCopies,
                                   std::uint32_t sectorsPerCluster);

// Reserved sectors that put the first data cluster (after two FATs of
// fatSectors each) on a 2, 4, 8, 16, 32 or 64 MiB boundary (area binding: or
// the next multiple of 32 MiB up to 128 MiB). Never fewer than 8.
std::uint32_t alignedReservedSectors(std::uint32_t fatSectors, Binding binding);

// The layout of a volume over an area, or nullopt when the area cannot hold a
// volume of this type (too few or too many clusters, 2^32 sectors or more). A
// FAT32 volume too small for clusters of sectorsPerClusterFor's size (just above
// 128 Ki sectors) gets one-sector clusters instead.
std::optional<FatLayout> planFatLayout(FatType type, Binding binding, std::uint64_t areaSectors);

}  // namespace qv::format
