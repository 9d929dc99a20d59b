#pragma once
// The Status page's numbers: capacity, the two area sizes and the width of the
// Protected Area's share of the drive picture.
#include <cstdint>
#include <optional>
#include <string>

namespace qv {

inline constexpr std::uint32_t kSliderTrackPixels = 256;  // width of the Setup page's slider track
inline constexpr std::uint32_t kSectorsPerMiB = 2048;
// What the pages show for a size or state that is not known.
inline const std::string kNotAvailable = "N/A";

// Sector counts; nullopt where the page shows "N/A".
struct StatusSizes {
    std::optional<std::uint32_t> capacitySectors;  // the user space, both areas
    std::optional<std::uint32_t> protectedSectors;
    std::optional<std::uint32_t> freeSectors;
    std::optional<int> pictureWidth;  // nullopt: leave the picture as it is
};

// A sector count as the window shows it: whole MiB, truncated, then " MB".
std::string megabytesText(std::uint64_t sectors);
// The same, or "N/A" for a count that is not known.
std::string sizeText(const std::optional<std::uint32_t>& sectors);

// securityStart is the start of the security area (the end of the user
// space), protectedStart and protectedLength the Protected Area's slot. A
// security start of 0 shows "N/A" everywhere; one below the slider width
// (no whole sector per pixel) shows "N/A" as well, with the picture at width 0.
StatusSizes computeStatusSizes(std::uint32_t securityStart, std::uint32_t protectedStart,
                               std::uint32_t protectedLength);

}  // namespace qv
