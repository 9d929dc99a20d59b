#include <gtest/gtest.h>

#include <array>

#include "device/ResponseKeystream.h"

namespace qv {
namespace {

TEST(ResponseKeystream, ZeroChallengeLeavesBufferUnchanged) {
    std::array<std::uint8_t, 12> buf{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 0};
    auto before = buf;
    ResponseKeystream(buf, 0, {0, 1});
    EXPECT_EQ(buf, before);
}

TEST(ResponseKeystream, IsItsOwnInverseAndDependsOnChallenge) {
    for (std::uint16_t c : {0x0001, 0x1234, 0x8000 | 0x0042, 0xFFFF}) {
        SCOPED_TRACE(c);
        std::array<std::uint8_t, 12> buf{'r', 'e', 's', 'p', 'o', 'n', 's', 'e', '0', '1', '2', 0};
        auto before = buf;
        ResponseKeystream(buf, c, {0, 1});
        EXPECT_NE(buf, before);
        ResponseKeystream(buf, c, {0, 1});
        EXPECT_EQ(buf, before);
    }
}

TEST(ResponseKeystream, Bit15OfChallengeIsDropped) {
    std::array<std::uint8_t, 12> a{}, b{};
    ResponseKeystream(a, 0x1234, {0, 1});
    ResponseKeystream(b, 0x9234, {0, 1});
    EXPECT_EQ(a, b);
}

TEST(ResponseKeystream, FirstFeedbackBitLandsInBitZero) {
    // Challenge 1 seeds the state with bit 14 only. With taps 13 and 14 the first
    // feedback is 1 and lands in bit 0 of the first output byte.
    std::array<std::uint8_t, 1> buf{};
    ResponseKeystream(buf, 0x0001, {13, 14});
    EXPECT_EQ(buf[0] & 1, 1);
}

}  // namespace
}  // namespace qv
