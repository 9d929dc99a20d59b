#pragma once
// The keystream that scrambles a handshake response with the drive's 2-byte
// challenge. Scrambling twice with the same challenge restores the buffer.
#include <cstdint>
#include <span>

namespace qv {

struct KeystreamTaps {
    std::uint8_t a = 0;  // bit positions 0..14 of the 15-bit state
    std::uint8_t b = 1;
};

void ResponseKeystream(std::span<std::uint8_t> buffer, std::uint16_t challenge, KeystreamTaps taps);

}  // namespace qv
