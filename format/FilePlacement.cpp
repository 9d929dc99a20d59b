/*
 * Counts the clusters a file needs, links them into a FAT chain, fills in the directory entry and
 * streams the bytes to the drive. The functions share no state, so a caller must give the chain
 * and the entry the same first cluster and derive the copy's first sector from it.
 */
#include "format/FilePlacement.h"

#include <algorithm>
#include <vector>

#include "format/SectorWriter.h"
#include "util/Bytes.h"

namespace qv::format {

std::uint64_t clustersFor(std::uint64_t bytes, std::uint32_t sectorsPerCluster) {
    const std::uint64_t clusterBytes = std::uint64_t{sectorsPerCluster} * kBytesPerSector;
    // Rounds up: with 2 sectors per cluster, 1025 bytes take 2 clusters and an empty file takes
    // none. sectorsPerCluster must not be zero.
    return (bytes + clusterBytes - 1) / clusterBytes;
}

void writeChain(std::span<std::uint8_t> table, FatType type, std::uint32_t tableFirst, std::uint32_t first,
                std::uint32_t count) {
    if (count == 0) return;
    const std::uint64_t tableEnd = tableFirst + std::uint64_t{table.size() / fatEntryBytes(type)};
    const std::uint64_t last = std::uint64_t{first} + count - 1;
    // Clips the chain to this part of the FAT. With 10 clusters from 3 and a FAT32 table of 128
    // entries from 0, entries 3 to 11 point to the next cluster and 12 ends the chain.
    const std::uint64_t from = std::max<std::uint64_t>(first, tableFirst);
    const std::uint64_t to = std::min<std::uint64_t>(last + 1, tableEnd);
    for (std::uint64_t c = from; c < to; ++c) {
        const std::size_t at = static_cast<std::size_t>(c - tableFirst) * fatEntryBytes(type);
        if (type == FatType::Fat32) {
            put_le32(table, at, c == last ? kFat32EndOfChain : static_cast<std::uint32_t>(c + 1));
        } else {
            put_le16(table, at, static_cast<std::uint16_t>(c == last ? kFat16EndOfChain : c + 1));
        }
    }
}

ProgramFileEntry programFileEntryFor(const ProgramFileInfo& info, std::uint32_t firstCluster, const LocalTime& now) {
    ProgramFileEntry entry;
    entry.firstCluster = firstCluster;
    entry.sizeBytes = static_cast<std::uint32_t>(info.sizeBytes);
    entry.created = now;
    entry.modified = calendarTime(info.lastAccessUnixSeconds, 0);
    return entry;
}

bool copyFileData(ProgramFileReader& reader, std::uint64_t sizeBytes, std::uint32_t firstSector, const SectorPut& put) {
    constexpr std::size_t kChunk = std::size_t{kMaxWriteSectors} * kBytesPerSector;
    std::vector<std::uint8_t> block(kChunk);
    std::uint64_t remaining = sizeBytes;
    for (std::uint32_t i = 0; remaining > 0; ++i) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kChunk));
        std::size_t got = 0;
        // A read may return less than was asked for, so it is repeated until the chunk is full or
        // the file ends.
        while (got < want) {
            const auto n = reader.read(std::span(block).subspan(got, want - got));
            if (!n) return false;
            if (*n == 0) break;
            got += *n;
        }
        // A file that ends before its reported size would leave a hole of old sectors in it.
        if (got < want) return false;
        // Pads to a whole sector, not a whole cluster: 700 bytes are written as 1024.
        const std::size_t padded = (want + kBytesPerSector - 1) / kBytesPerSector * kBytesPerSector;
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(want),
                  block.begin() + static_cast<std::ptrdiff_t>(padded), 0);
        if (!put(firstSector + i * kMaxWriteSectors, std::span(block).first(padded))) return false;
        remaining -= want;
    }
    return true;
}

}  // namespace qv::format
