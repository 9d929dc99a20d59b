#pragma once
// Where the builder's sectors go. The builder only writes; every call carries
// whole sectors, at most 128 of them (65,536 bytes). The two bindings to a
// drive (the area binding and the volume binding) live with the dialogs that
// use them (setup/SectorWriters.h).
#include <cstdint>
#include <span>

namespace qv::format {

inline constexpr std::uint32_t kMaxWriteSectors = 128;

class SectorWriter {
public:
    virtual ~SectorWriter() = default;
    // Writes data (a whole number of sectors) from the given sector on.
    virtual bool write(std::uint32_t sector, std::span<const std::uint8_t> data) = 0;
};

}  // namespace qv::format
