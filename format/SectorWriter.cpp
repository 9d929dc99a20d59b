/*
 * Follows a write with a read into back_ and a byte compare, allowing one retry before it reports
 * failure.
 */
#include "format/SectorWriter.h"

#include <algorithm>

namespace qv::format {

bool VerifiedSectorWriter::readsBack(std::uint32_t sector, std::span<const std::uint8_t> data) {
    back_.resize(data.size());
    if (!reader_.read(sector, back_)) return false;
    return std::equal(back_.begin(), back_.end(), data.begin());
}

bool VerifiedSectorWriter::write(std::uint32_t sector, std::span<const std::uint8_t> data) {
    // A refused first write returns at once, with no retry and mismatched_ left as it was.
    if (!writer_.write(sector, data)) return false;
    if (readsBack(sector, data)) return true;
    ++rewrites_;
    if (writer_.write(sector, data) && readsBack(sector, data)) return true;
    mismatched_ = true;
    return false;
}

}  // namespace qv::format
