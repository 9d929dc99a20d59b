#pragma once
// Pieces shared by every path that puts the program file into a fresh volume:
// where its clusters go, its cluster chain, its directory entry and the copy
// of its bytes.
#include <cstdint>
#include <functional>
#include <span>

#include "format/DirectoryEntries.h"
#include "format/FatLayout.h"
#include "format/LocalTime.h"
#include "format/ProgramFile.h"

namespace qv::format {

inline constexpr std::uint32_t kFat32EndOfChain = 0x0FFFFFFF;
inline constexpr std::uint32_t kFat32Media = 0x0FFFFFF8;
inline constexpr std::uint16_t kFat16EndOfChain = 0xFFFF;
inline constexpr std::uint16_t kFat16Media = 0xFFF8;

// The file's first cluster on a fresh volume: right after the FAT32 root
// directory's single cluster, or the first data cluster of FAT16.
constexpr std::uint32_t firstFileCluster(FatType type) { return type == FatType::Fat32 ? 3 : 2; }

constexpr std::uint32_t fatEntryBytes(FatType type) { return type == FatType::Fat32 ? 4 : 2; }

// Clusters a file of this many bytes takes.
std::uint64_t clustersFor(std::uint64_t bytes, std::uint32_t sectorsPerCluster);

// Writes the chain of count consecutive clusters from first on into part of a
// FAT: table holds the entries from cluster tableFirst on. Entries outside the
// table are left to the calls for the other parts.
void writeChain(std::span<std::uint8_t> table, FatType type, std::uint32_t tableFirst, std::uint32_t first,
                std::uint32_t count);

// The directory entry of the file: created now, last written at the file's
// own time (UTC, as the file system reports it).
ProgramFileEntry programFileEntryFor(const ProgramFileInfo& info, std::uint32_t firstCluster, const LocalTime& now);

// Where the copy's sectors go (whole sectors, at most 128 per call).
using SectorPut = std::function<bool(std::uint32_t sector, std::span<const std::uint8_t> data)>;

// Copies sizeBytes of the file to consecutive sectors from firstSector on,
// the last sector padded with zeros. False on a read error, a file that ends
// early, or a failed write.
bool copyFileData(ProgramFileReader& reader, std::uint64_t sizeBytes, std::uint32_t firstSector, const SectorPut& put);

}  // namespace qv::format
