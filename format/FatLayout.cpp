#include "format/FatLayout.h"

#include <algorithm>
#include <array>

namespace qv::format {
namespace {

constexpr std::uint32_t kFat32AreaMinClusters = 60000;
constexpr std::uint32_t kFat32VolumeMinClusters = 65536;
constexpr std::uint32_t kFat16MinClusters = 6000;
constexpr std::uint32_t kMaxClusters = 0x0FFFFFFF;
constexpr std::uint32_t kFatEntryBytes32 = 4;
constexpr std::uint32_t kFatEntryBytes16 = 2;

// The area binding clears a fixed amount on large areas (exclusive limits);
// smaller areas get their system area cleared.
std::uint32_t fixedZeroSectors(std::uint64_t areaSectors) {
    if (areaSectors > 0x8000000) return 0x80000;
    if (areaSectors > 0x4000000) return 0x40000;
    if (areaSectors > 0x2000000) return 0x20000;
    if (areaSectors > 0x1000000) return 0x10000;
    return 0;
}

std::uint32_t zeroSectorsFor(const FatLayout& layout) {
    // Whatever the fixed amount, the whole system area is cleared: a FAT
    // sector left with old bytes would read as allocated clusters.
    const std::uint32_t system = layout.systemSectors();
    if (layout.binding == Binding::Volume) return system;
    return std::max(system, fixedZeroSectors(layout.areaSectors));
}

std::optional<FatLayout> planFat16(Binding binding, std::uint64_t areaSectors) {
    FatLayout l;
    l.type = FatType::Fat16;
    l.binding = binding;
    l.areaSectors = areaSectors;
    l.sectorsPerCluster = sectorsPerClusterFor(areaSectors, FatType::Fat16, binding);
    l.reservedSectors = kFat16Reserved;
    l.fatSectors = kFat16FatSectors;
    l.rootDirSectors = kFat16RootSectors;
    // The volume is declared with 65,535 sectors, or with the area's own size
    // when the area is smaller, so that it never reaches past the area.
    l.totalSectors = static_cast<std::uint32_t>(std::min<std::uint64_t>(areaSectors, kFat16MaxDeclaredSectors));
    if (areaSectors < std::uint64_t{l.rootDirSector()} + l.sectorsPerCluster) return std::nullopt;

    const std::uint64_t checked = (areaSectors - l.rootDirSector()) / l.sectorsPerCluster;
    if (checked < kFat16MinClusters || checked > kMaxClusters) return std::nullopt;
    if (l.totalSectors < l.systemSectors()) return std::nullopt;
    l.clusterCount = (l.totalSectors - l.firstDataSector()) / l.sectorsPerCluster;
    const std::uint32_t capacity = l.fatSectors * kBytesPerSector / kFatEntryBytes16 - 2;
    if (l.clusterCount > capacity) return std::nullopt;
    l.zeroSectors = zeroSectorsFor(l);
    return l;
}

std::optional<FatLayout> planFat32(Binding binding, std::uint64_t areaSectors, std::uint32_t sectorsPerCluster) {
    // The boot sector holds a 32-bit total; a larger area cannot be described.
    if (areaSectors > 0xFFFFFFFFull) return std::nullopt;
    FatLayout l;
    l.type = FatType::Fat32;
    l.binding = binding;
    l.areaSectors = areaSectors;
    l.totalSectors = static_cast<std::uint32_t>(areaSectors);
    l.sectorsPerCluster = sectorsPerCluster;
    l.fatSectors =
        get_fat_size_sectors(l.totalSectors, kFat32DefaultReserved, kBytesPerSector, kFatCopies, l.sectorsPerCluster);
    l.reservedSectors = alignedReservedSectors(l.fatSectors, binding);
    if (areaSectors < std::uint64_t{l.systemSectors()}) return std::nullopt;

    const std::uint64_t clusters = (areaSectors - l.firstDataSector()) / l.sectorsPerCluster;
    const std::uint32_t minClusters = binding == Binding::Area ? kFat32AreaMinClusters : kFat32VolumeMinClusters;
    if (clusters < minClusters || clusters > kMaxClusters) return std::nullopt;
    const std::uint64_t fatBytesNeeded = clusters * kFatEntryBytes32;
    if ((fatBytesNeeded + kBytesPerSector - 1) / kBytesPerSector > l.fatSectors) return std::nullopt;

    // The FAT also carries the two reserved entries 0 and 1. When the aligned
    // layout leaves a cluster or two without an entry, the volume is declared
    // that much shorter instead of describing clusters the FAT cannot address.
    const std::uint64_t capacity = std::uint64_t{l.fatSectors} * kBytesPerSector / kFatEntryBytes32 - 2;
    l.clusterCount = static_cast<std::uint32_t>(std::min(clusters, capacity));
    if (clusters > capacity) {
        l.totalSectors = l.firstDataSector() + l.clusterCount * l.sectorsPerCluster;
    }
    l.zeroSectors = zeroSectorsFor(l);
    return l;
}

}  // namespace

std::uint32_t sectorsPerClusterFor(std::uint64_t areaSectors, FatType type, Binding binding) {
    const std::uint64_t mib = areaSectors / 2048;
    if (mib >= 65536) return 128;
    if (mib >= 32768) return 64;
    if (mib >= 16384) return 32;
    if (mib >= 8192) return 16;
    if (mib >= 4096) return 8;
    if (mib >= 2048) return 4;
    if (mib >= 1024) return 2;
    return (type == FatType::Fat32 && binding == Binding::Volume) ? 2 : 1;
}

std::uint32_t get_fat_size_sectors(std::uint32_t totalSectors, std::uint32_t reservedSectors,
                                   std::uint32_t bytesPerSector, std::uint32_t fatCopies,
                                   std::uint32_t sectorsPerCluster) {
    const std::uint64_t usable = totalSectors > reservedSectors ? totalSectors - reservedSectors : 0;
    const std::uint64_t divisor =
        std::uint64_t{sectorsPerCluster} * bytesPerSector + std::uint64_t{kFatEntryBytes32} * fatCopies;
    if (divisor == 0) return 1;
    return static_cast<std::uint32_t>(kFatEntryBytes32 * usable / divisor + 1);
}

std::uint32_t alignedReservedSectors(std::uint32_t fatSectors, Binding binding) {
    static constexpr std::array<std::uint64_t, 7> kBoundaries{4096, 8192, 16384, 32768, 65536, 131072, 262144};
    const std::size_t count = binding == Binding::Area ? kBoundaries.size() : kBoundaries.size() - 1;
    const std::uint64_t both = std::uint64_t{kFatCopies} * fatSectors;

    std::size_t i = 0;
    while (i < count && kBoundaries[i] <= both) ++i;
    if (i == count) return kFat32DefaultReserved;

    const auto reserved = static_cast<std::uint32_t>((kBoundaries[i] - both) % 65536);
    if (reserved >= kMinReservedSectors) return reserved;

    // Too little room in front of the FATs for the boot sector, FSInfo and
    // their backups at 6 and 7: move the data start to the next boundary, or,
    // where that no longer fits the 16-bit field, 16 MiB further on.
    for (std::size_t j = i + 1; j < count; ++j) {
        const std::uint64_t next = kBoundaries[j] - both;
        if (next >= kMinReservedSectors && next < 65536) return static_cast<std::uint32_t>(next);
    }
    return reserved + 32768;
}

std::optional<FatLayout> planFatLayout(FatType type, Binding binding, std::uint64_t areaSectors) {
    if (type == FatType::Fat16) return planFat16(binding, areaSectors);
    const std::uint32_t sectorsPerCluster = sectorsPerClusterFor(areaSectors, FatType::Fat32, binding);
    std::optional<FatLayout> layout = planFat32(binding, areaSectors, sectorsPerCluster);
    // A volume just above the FAT32 threshold (a 64 MiB Protected Area) has too
    // few clusters of two sectors; with one-sector clusters it has enough.
    if (!layout && binding == Binding::Volume && sectorsPerCluster > 1) layout = planFat32(binding, areaSectors, 1);
    return layout;
}

}  // namespace qv::format
