#include "operations/StatusSizes.h"

namespace qv {

std::string megabytesText(std::uint64_t sectors) { return std::to_string(sectors / kSectorsPerMiB) + " MB"; }

std::string sizeText(const std::optional<std::uint32_t>& sectors) {
    return sectors ? megabytesText(*sectors) : kNotAvailable;
}

StatusSizes computeStatusSizes(std::uint32_t securityStart, std::uint32_t protectedStart,
                               std::uint32_t protectedLength) {
    StatusSizes sizes;
    const std::uint32_t total = securityStart;
    if (total == 0) return sizes;

    // A Protected Area that starts at sector 0 fills the whole user space.
    std::uint32_t shown = protectedLength;
    if (protectedLength != 0 && protectedStart == 0) shown = total;

    const std::uint32_t unit = total / kSliderTrackPixels;  // sectors per pixel
    if (unit == 0) {
        // A user space narrower than the picture has no scale: nothing sensible to draw.
        sizes.pictureWidth = 0;
        return sizes;
    }
    std::uint32_t px = protectedLength / unit;
    const std::uint64_t covered = std::uint64_t{px} * unit;
    if (covered < shown && px < kSliderTrackPixels && shown - covered > unit / 2) ++px;
    if (px > kSliderTrackPixels) px = kSliderTrackPixels;  // a table claiming more than the user space
    sizes.pictureWidth = static_cast<int>(px);

    sizes.capacitySectors = total;
    sizes.protectedSectors = shown;
    // A Protected Area longer than the user space (a damaged table) shows no Free Area.
    sizes.freeSectors = shown <= total ? total - shown : 0;
    return sizes;
}

}  // namespace qv
