#pragma once
// Sizes typed on the command line: "2G", "2.5GiB", "512MB", "4194304s", "0"
// (util/SizeText.h reads them; quenvault-emu reads its sizes the same way).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::cli {

struct SizeSectors {
    std::optional<std::uint32_t> sectors;
    std::string error;  // what is wrong, when sectors is empty
};

// A size in 512-byte sectors, rounded down. 0 is a size; a size above 0 that
// is less than one sector, or beyond what a drive can hold (2^32 sectors), is
// refused like text that is no size at all.
SizeSectors parseSizeSectors(std::string_view text);

}  // namespace qv::cli
