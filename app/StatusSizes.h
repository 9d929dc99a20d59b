#pragma once
// The Status page's numbers: capacity, the two area sizes and the width of the
// Protected Area's share of the drive picture.
#include <cstdint>
#include <optional>
#include <string>

namespace qv {

inline constexpr std::uint32_t kSliderTrackPixels = 256;  // width of the Setup page's slider track
inline constexpr std::uint32_t kSectorsPerMiB = 2048;

struct StatusSizes {
    std::string capacity;      // "3840 MB" or "N/A"
    std::string protectedSize;
    std::string freeSize;
    std::optional<int> pictureWidth;  // nullopt: leave the picture as it is
};

// A sector count as the window shows it: whole MiB, truncated, then " MB".
std::string megabytesText(std::uint64_t sectors);

// securityStart is the start of the security area (the end of the user
// space), protectedStart and protectedLength the Protected Area's slot. A
// security start of 0 shows "N/A" everywhere; one below the slider width
// (no whole sector per pixel) shows "N/A" as well, with the picture at width 0.
StatusSizes computeStatusSizes(std::uint32_t securityStart, std::uint32_t protectedStart,
                               std::uint32_t protectedLength);

}  // namespace qv
