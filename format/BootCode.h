#pragma once
// The two non-system-disk loaders carried in the boot sectors. Their source is
// boot/*.asm, assembled at build time.
#include <cstddef>
#include <cstdint>
#include <span>

namespace qv::format {

inline constexpr std::size_t kFat32LoaderBytes = 420;  // boot sector bytes 90-509
inline constexpr std::size_t kFat16LoaderBytes = 448;  // boot sector bytes 62-509

std::span<const std::uint8_t, kFat32LoaderBytes> fat32Loader();
std::span<const std::uint8_t, kFat16LoaderBytes> fat16Loader();

}  // namespace qv::format
