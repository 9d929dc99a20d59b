#pragma once
// UTF-16 little-endian bytes as the drive keeps the hint, turned into UTF-8.
#include <cstdint>
#include <span>
#include <string>

namespace qv {

// Reads code units up to the first zero unit or the end of the bytes (an odd
// last byte is ignored); an unpaired surrogate becomes U+FFFD.
std::string utf16leToUtf8(std::span<const std::uint8_t> bytes);

}  // namespace qv
