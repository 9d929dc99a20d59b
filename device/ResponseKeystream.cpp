#include "device/ResponseKeystream.h"

namespace qv {

void ResponseKeystream(std::span<std::uint8_t> buffer, std::uint16_t challenge, KeystreamTaps taps) {
    // Seed: the low 15 bits of the challenge in reverse order (bit k -> bit 14 - k).
    std::uint16_t state = 0;
    for (unsigned k = 0; k < 15; ++k) {
        if ((challenge >> k) & 1U) state |= static_cast<std::uint16_t>(1U << (14 - k));
    }
    for (auto& byte : buffer) {
        std::uint8_t out = 0;
        for (int step = 0; step < 8; ++step) {
            const unsigned feedback = ((state >> taps.a) ^ (state >> taps.b)) & 1U;
            out = static_cast<std::uint8_t>((out >> 1) | (feedback << 7));
            state = static_cast<std::uint16_t>((state >> 1) | (feedback << 14));
        }
        byte ^= out;
    }
}

}  // namespace qv
