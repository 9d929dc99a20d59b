#pragma once
// Sizes typed by a person: "2G", "2.5GiB", "512MB", "4096s", "0". One reading
// for every program of the project.
//
// Units are case-insensitive. KB, MB, GB and TB count powers of 1000; K, M,
// G, T and KiB, MiB, GiB, TiB powers of 1024; B (or none) counts bytes and s
// 512-byte sectors. The number may have a fraction ("2.5G"); the result is
// rounded down to a whole byte.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct SizeReading {
    std::optional<std::uint64_t> bytes;
    std::string error;  // what is wrong with the text, when bytes is empty
};

SizeReading readSize(std::string_view text);

}  // namespace qv
