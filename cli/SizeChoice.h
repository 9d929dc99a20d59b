#pragma once
// Sizes typed on the command line: "2G", "512MiB", "6144M", "4194304s", "0".
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::cli {

// A size in 512-byte sectors. Units are binary (K = 1024 bytes); a plain
// number is bytes, "s" counts sectors; 0 is a size. nullopt for anything
// else, for a size above 0 that is less than one sector, or for a size beyond
// what a drive can hold (2^32 sectors).
std::optional<std::uint32_t> parseSizeSectors(std::string_view text);

}  // namespace qv::cli
