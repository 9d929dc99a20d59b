#pragma once
// Where the builder's sectors go. The builder only writes; every call carries
// whole sectors, at most 128 of them (65,536 bytes).
#include <cstdint>
#include <span>

#include "device/CommandContext.h"

namespace qv::format {

inline constexpr std::uint32_t kMaxWriteSectors = 128;

class SectorWriter {
public:
    virtual ~SectorWriter() = default;
    // Writes data (a whole number of sectors) from the given sector on.
    virtual bool write(std::uint32_t sector, std::span<const std::uint8_t> data) = 0;
};

// The vendor sector write addressed by area selector (3 Protected Area, 7 Free
// Area); sector numbers count from the area's first sector.
class AreaSectorWriter final : public SectorWriter {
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
class VolumeSectorWriter final : public SectorWriter {
public:
    explicit VolumeSectorWriter(CommandContext& ctx) : ctx_(ctx) {}
    bool write(std::uint32_t sector, std::span<const std::uint8_t> data) override;

private:
    CommandContext& ctx_;
};

}  // namespace qv::format
