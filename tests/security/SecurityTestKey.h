#pragma once
// A cipher key for the tests only; the program takes its key from the configuration.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qv::testing {

inline std::span<const std::uint8_t, 32> testKey() {
    static const std::array<std::uint8_t, 32> key = {0x3d, 0x91, 0x0c, 0x5e, 0xa7, 0x42, 0xf8, 0x1b, 0x66, 0xd0, 0x2e,
                                                     0x79, 0xc4, 0x08, 0xb3, 0x5a, 0x17, 0xee, 0x84, 0x39, 0x6f, 0xa2,
                                                     0x0d, 0xc8, 0x51, 0x9b, 0x76, 0x24, 0xe3, 0x4f, 0xba, 0x02};
    return key;
}

template <std::size_t N>
void putText(std::array<std::uint8_t, N>& field, std::string_view text) {
    field.fill(0);
    for (std::size_t i = 0; i < text.size() && i < N; ++i) field[i] = static_cast<std::uint8_t>(text[i]);
}

// The text as UTF-16LE bytes (ASCII text only).
template <std::size_t N>
std::size_t putUtf16(std::array<std::uint8_t, N>& field, std::string_view text) {
    field.fill(0);
    for (std::size_t i = 0; i < text.size() && 2 * i + 1 < N; ++i) field[2 * i] = static_cast<std::uint8_t>(text[i]);
    return 2 * text.size();
}

}  // namespace qv::testing
