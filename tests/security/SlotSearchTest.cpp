/*
 * Checks the search for a tagged block in slot bytes already held in memory, with no drive
 * involved. Each case names the first two bytes of some slots, slotsWith() builds the whole area
 * from them, and the one parameterized test compares the returned slot and the destination with
 * the case. A tagged slot is copied out, a free slot yields a zeroed destination, and a failed
 * search leaves the destination alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "security/SlotSearch.h"

namespace qv {
namespace {

struct SlotCase {
    const char* name;
    std::vector<std::array<std::uint8_t, 2>> heads;  // bytes 0 and 1 of slots 0.., the rest tag 5
    std::uint8_t tag;
    std::uint8_t expectedSlot;
    bool expectZeroDestination;
};

std::array<std::uint8_t, kSecuritySlotsBytes> slotsWith(const std::vector<std::array<std::uint8_t, 2>>& heads) {
    std::array<std::uint8_t, kSecuritySlotsBytes> slots{};
    for (std::size_t slot = 0; slot < kSecuritySlotCount; ++slot) {
        const std::size_t base = slot * kSecurityBlockBytes;
        // Slots the case does not list get tag 5 and a non-zero second byte, so they are neither
        // free nor a match for tag 3.
        const auto head = slot < heads.size() ? heads[slot] : std::array<std::uint8_t, 2>{5, 1};
        slots[base] = head[0];
        slots[base + 1] = head[1];
        // The filler differs from slot to slot, so a block copied from the wrong slot is noticed.
        // It also fills free slots, which means a zeroed destination cannot have come from copying
        // one.
        for (std::size_t i = 2; i < kSecurityBlockBytes; ++i) slots[base + i] = static_cast<std::uint8_t>(slot + i);
    }
    return slots;
}

class SlotSearch : public ::testing::TestWithParam<SlotCase> {};

TEST_P(SlotSearch, FindsTheTaggedSlotElseTheFirstFreeOne) {
    const SlotCase& c = GetParam();
    const auto slots = slotsWith(c.heads);
    std::array<std::uint8_t, kSecurityBlockBytes> destination;
    destination.fill(0xEE);
    const std::uint8_t slot = findSecurityBlockInSlots(slots, c.tag, destination);
    EXPECT_EQ(slot, c.expectedSlot);
    if (slot == kNoSecuritySlot) {
        for (std::uint8_t b : destination) ASSERT_EQ(b, 0xEE);
    } else if (c.expectZeroDestination) {
        EXPECT_EQ(destination, (std::array<std::uint8_t, kSecurityBlockBytes>{}));
    } else {
        EXPECT_TRUE(std::equal(destination.begin(), destination.end(), slots.begin() + slot * kSecurityBlockBytes));
    }
}

// A free slot needs both head bytes zero: {0, 1} is passed over and {0, 0} after it is taken. A
// tagged slot needs no second byte, as {3, 0} in slot 7 shows.
const SlotCase kSlotCases[] = {
    {"TaggedSlotAfterAFreeOne", {{5, 1}, {0, 0}, {3, 7}}, 3, 2, false},
    {"FreeSlotWhenNoneIsTagged", {{5, 1}, {9, 1}, {0, 0}, {0, 0}}, 3, 2, true},
    {"TagZeroBytesOneNonZeroIsNotFree", {{0, 1}, {0, 0}}, 3, 1, true},
    {"AllTaggedFive", {}, 3, kNoSecuritySlot, false},
    {"AuxiliaryTag", {{3, 1}, {5, 2}}, 5, 1, false},
    {"TagZeroNeverMatchesATagByte", {{5, 1}, {0, 4}}, 0, kNoSecuritySlot, false},
    {"LastSlot", {{5, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 1}, {3, 0}}, 3, 7, false},
};

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, SlotSearch, ::testing::ValuesIn(kSlotCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
