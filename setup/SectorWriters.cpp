/*
 * Carries the sector reads and writes of a format to the drive, either by vendor commands
 * addressed to an area or by block commands on a unit. Each call passes the same length check,
 * then makes one transport call and returns its result.
 */
#include "setup/SectorWriters.h"

#include "device/Transport.h"

namespace qv {
namespace {

// An empty buffer, a partial sector or more than kMaxWriteSectors is refused before any command is
// sent.
bool wholeSectors(std::span<const std::uint8_t> data) {
    return !data.empty() && data.size() % kSectorBytes == 0 && data.size() <= format::kMaxWriteSectors * kSectorBytes;
}

}  // namespace

bool AreaSectorWriter::write(std::uint32_t sector, std::span<const std::uint8_t> data) {
    if (!wholeSectors(data)) return false;
    return WriteSectors(ctx_, data, sector, static_cast<std::uint32_t>(data.size()), commandSet_, areaSelector_);
}

bool VolumeSectorWriter::write(std::uint32_t sector, std::span<const std::uint8_t> data) {
    if (!wholeSectors(data)) return false;
    // The block commands take a count of sectors, the vendor commands a count of bytes.
    return WriteBlocks(ctx_, data, sector, static_cast<std::uint16_t>(data.size() / kSectorBytes));
}

bool AreaSectorReader::read(std::uint32_t sector, std::span<std::uint8_t> data) {
    if (!wholeSectors(data)) return false;
    return ReadSectors(ctx_, data, sector, static_cast<std::uint32_t>(data.size()), commandSet_, areaSelector_);
}

bool VolumeSectorReader::read(std::uint32_t sector, std::span<std::uint8_t> data) {
    if (!wholeSectors(data)) return false;
    return ReadBlocks(ctx_, data, sector, static_cast<std::uint16_t>(data.size() / kSectorBytes));
}

}  // namespace qv
