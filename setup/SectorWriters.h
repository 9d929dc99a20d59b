#pragma once
// The FAT builder's two ways to a drive: the area binding (the vendor sector
// write addressed by area selector, used by the setup run) and the volume
// binding (standard block writes on the unit that presents the area, used by
// the format run).
#include <cstdint>
#include <span>

#include "device/CommandContext.h"
#include "format/SectorWriter.h"

namespace qv {

// The vendor sector write addressed by area selector (3 Protected Area, 7 Free
// Area); sector numbers count from the area's first sector.
class AreaSectorWriter final : public format::SectorWriter {
public:
    AreaSectorWriter(CommandContext& ctx, std::uint8_t commandSet, std::uint8_t areaSelector)
        : ctx_(ctx), commandSet_(commandSet), areaSelector_(areaSelector) {}
    bool write(std::uint32_t sector, std::span<const std::uint8_t> data) override;

private:
    CommandContext& ctx_;
    std::uint8_t commandSet_;
    std::uint8_t areaSelector_;
};

// Standard block writes on the unit that presents the area (its block
// addresses begin at the area's first sector).
class VolumeSectorWriter final : public format::SectorWriter {
public:
    explicit VolumeSectorWriter(CommandContext& ctx) : ctx_(ctx) {}
    bool write(std::uint32_t sector, std::span<const std::uint8_t> data) override;

private:
    CommandContext& ctx_;
};

// Reads back what AreaSectorWriter wrote: the vendor sector read of the same area.
class AreaSectorReader final : public format::SectorReader {
public:
    AreaSectorReader(CommandContext& ctx, std::uint8_t commandSet, std::uint8_t areaSelector)
        : ctx_(ctx), commandSet_(commandSet), areaSelector_(areaSelector) {}
    bool read(std::uint32_t sector, std::span<std::uint8_t> data) override;

private:
    CommandContext& ctx_;
    std::uint8_t commandSet_;
    std::uint8_t areaSelector_;
};

// Reads back what VolumeSectorWriter wrote: standard block reads on the same unit.
class VolumeSectorReader final : public format::SectorReader {
public:
    explicit VolumeSectorReader(CommandContext& ctx) : ctx_(ctx) {}
    bool read(std::uint32_t sector, std::span<std::uint8_t> data) override;

private:
    CommandContext& ctx_;
};

}  // namespace qv
