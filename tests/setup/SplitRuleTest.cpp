// The split rule and the records a setup writes, on a drive of 7,730,000
// user sectors with an allocation unit of 8,192 sectors.
#include <gtest/gtest.h>

#include "operations/StatusSizes.h"
#include "setup/SetupRecords.h"
#include "setup/SplitRule.h"
#include "util/Bytes.h"

namespace qv {
namespace {

// Not a multiple of the unit: 943 units of 8,192 leave 4,944 sectors over. A divided drive keeps
// its Free Area in whole units, so the remainder falls to the Protected Area, as in 70,480 = 8 x
// 8,192 + 4,944.
constexpr std::uint32_t kLargeUser = 7'730'000;
constexpr std::uint32_t kUnit = 8'192;
constexpr std::uint32_t kTrack = 256;

// The texts count 2,048 sectors to a megabyte: 3,866,624 sectors are 1,888 MB.
struct SplitCase {
    std::uint32_t position;
    std::uint32_t protectedSectors;
    std::uint32_t freeSectors;
    const char* protectedText;
    const char* freeText;
};

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

// Worked for position 128 of 256: half of 7,730,000 is 3,865,000 sectors, about 471.8 units.
// Rounded up to 472 units the Free Area is 3,866,624 sectors, and the Protected Area gets the
// other 3,863,376. At position 255 the same steps would give a Free Area of 4 units, 32,768
// sectors, so the minimum of 65,536 takes over.
TEST_P(SplitTable, KnobPositionGivesBothSizes) {
    const SplitCase& c = GetParam();
    const std::optional<AreaSplit> split = splitUserSpace(kLargeUser, kUnit, kTrack, c.position);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->protectedSectors, c.protectedSectors);
    EXPECT_EQ(split->freeSectors, c.freeSectors);
    EXPECT_EQ(megabytesText(split->protectedSectors), c.protectedText);
    EXPECT_EQ(megabytesText(split->freeSectors), c.freeText);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, SplitTable,
    ::testing::Values(SplitCase{0, 0, 7'730'000, "0 MB", "3774 MB"},        // Free Area not rounded
                      SplitCase{1, 70'480, 7'659'520, "34 MB", "3740 MB"},  // smallest Protected Area
                      SplitCase{2, 70'480, 7'659'520, "34 MB", "3740 MB"},
                      SplitCase{3, 86'864, 7'643'136, "42 MB", "3732 MB"},  // Free Area rounded up
                      SplitCase{128, 3'863'376, 3'866'624, "1886 MB", "1888 MB"},
                      SplitCase{253, 7'631'696, 98'304, "3726 MB", "48 MB"},
                      SplitCase{254, 7'664'464, 65'536, "3742 MB", "32 MB"},  // the Free Area's minimum
                      SplitCase{255, 7'664'464, 65'536, "3742 MB", "32 MB"},
                      SplitCase{256, 7'664'464, 65'536, "3742 MB", "32 MB"},
                      SplitCase{900, 7'664'464, 65'536, "3742 MB", "32 MB"}));  // beyond the track

TEST(SplitRule, EverySplitFillsTheUserSpaceAndKeepsTheMinimumFreeArea) {
    // The sizes sit at the edges: 0x10001 is one sector more than the minimum Free Area, and
    // 0xFFFFFFFF times a position no longer fits in 32 bits. With the unit of 0x40000 the smaller
    // drives hold less than one unit, so rounding up must not push the Free Area past the user
    // space.
    for (std::uint32_t user : {0x10001u, 0x18000u, 0x20000u, 0x30001u, 516'096u, kLargeUser, 0xFFFFFFFFu}) {
        for (std::uint32_t unit : {1u, 8'192u, 0x40000u}) {
            for (std::uint32_t pos = 0; pos <= kTrack; ++pos) {
                SCOPED_TRACE(::testing::Message() << "user " << user << " unit " << unit << " pos " << pos);
                const std::optional<AreaSplit> split = splitUserSpace(user, unit, kTrack, pos);
                ASSERT_TRUE(split);
                // Added in 64 bits, so that two wrong sizes whose sum wraps around cannot pass for
                // the right total.
                EXPECT_EQ(std::uint64_t{split->protectedSectors} + split->freeSectors, user);
                EXPECT_GE(split->freeSectors, kMinFreeAreaSectors);
            }
        }
    }
}

TEST(SplitRule, UserSpaceWithoutRoomForTheMinimumFreeAreaCannotBeDivided) {
    // 0x10000 equals the minimum Free Area exactly and is still refused, as no sector would be
    // left to divide off.
    for (std::uint32_t user : {0u, 1u, 0xFFFFu, 0x10000u}) {
        SCOPED_TRACE(user);
        EXPECT_FALSE(splitUserSpace(user, kUnit, kTrack, 128));
    }
    // A unit or a track of zero gives no split either, where a plain division by it would be
    // undefined.
    EXPECT_FALSE(splitUserSpace(kLargeUser, 0, kTrack, 128));
    EXPECT_FALSE(splitUserSpace(kLargeUser, kUnit, 0, 128));
}

// The total is the user space plus the security area: 7,730,000 + 8,192 = 7,738,192. The entries
// at bytes 16 and 32 each hold a start, a size and a type byte. The type 3 entry starts at
// 3,866,624, right after the Free Area, and ends at 7,730,000, where the type 5 entry begins. The
// Free Area has no entry of its own.
TEST(SetupRecords, TableSectorWithAProtectedArea) {
    const Tag4 signature{0x51, 0x56, 0x53, 0x47};
    const auto sector = buildSetupTableSector(signature, 7'738'192, kLargeUser, 8'192, 3'863'376);
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), sector.begin()));
    EXPECT_EQ(get_be32(sector, 4), 7'738'192u);
    EXPECT_EQ(sector[8], 0);
    EXPECT_EQ(sector[9], 2);
    EXPECT_EQ(get_be32(sector, 16), kLargeUser);
    EXPECT_EQ(get_be32(sector, 20), 8'192u);
    EXPECT_EQ(sector[24], 5);
    EXPECT_EQ(get_be32(sector, 32), 3'866'624u);
    EXPECT_EQ(get_be32(sector, 36), 3'863'376u);
    EXPECT_EQ(sector[40], 3);
    for (std::size_t i : {10u, 15u, 25u, 31u, 41u}) EXPECT_EQ(sector[i], 0) << i;
    EXPECT_TRUE(std::all_of(sector.begin() + 48, sector.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(SetupRecords, TableSectorWithoutAProtectedAreaHasOneEntry) {
    const auto sector = buildSetupTableSector({1, 2, 3, 4}, 7'738'192, kLargeUser, 8'192, 0);
    EXPECT_EQ(sector[9], 1);
    EXPECT_EQ(sector[24], 5);
    // The place of the second entry must be zero as well, not just left out of the count in byte
    // 9.
    EXPECT_TRUE(std::all_of(sector.begin() + 32, sector.end(), [](std::uint8_t b) { return b == 0; }));
}

// The layout is a 16-byte head followed by 16-byte records, so three areas take 64 bytes and two
// take 48. Its first field is the number of the last sector, one less than the total. Without a
// Protected Area its record is dropped and not zeroed, which moves the type 7 record from byte 48
// to byte 32.
TEST(SetupRecords, LayoutRecordsListTheAreasPresent) {
    const auto both = buildSetupLayout(7'738'192, kLargeUser, 8'192, 3'863'376, 3'866'624);
    ASSERT_EQ(both.size(), 64u);
    EXPECT_EQ(get_be32(both, 0), 7'738'191u);
    EXPECT_EQ(get_be32(both, 4), 1u);
    EXPECT_EQ(both[16 + 8], 5);
    EXPECT_EQ(get_be32(both, 32), 3'866'624u);
    EXPECT_EQ(both[32 + 8], 3);
    EXPECT_EQ(get_be32(both, 48), 0u);
    EXPECT_EQ(get_be32(both, 52), 3'866'624u);
    EXPECT_EQ(both[48 + 8], 7);

    const auto freeOnly = buildSetupLayout(7'738'192, kLargeUser, 8'192, 0, kLargeUser);
    ASSERT_EQ(freeOnly.size(), 48u);
    EXPECT_EQ(freeOnly[16 + 8], 5);
    EXPECT_EQ(freeOnly[32 + 8], 7);
    EXPECT_EQ(get_be32(freeOnly, 36), kLargeUser);
}

constexpr std::uint32_t kEightGiBUser = 16769024;  // an 8 GiB drive less its 4 MiB security area

TEST(SizeRequest, PicksThePositionNearestTheWantedSize) {
    for (SizeTarget target : {SizeTarget::Protected, SizeTarget::Free}) {
        // Every size here can be met (a Protected Area of the whole user space cannot: see below).
        const std::uint32_t largest = target == SizeTarget::Protected ? kEightGiBUser - 0x10000 : kEightGiBUser;
        // 2u << 21 and 5u << 21 sectors are 2 GiB and 5 GiB. Neighbouring positions lie about
        // 65,504 sectors apart on this drive, so many wanted sizes fall between two positions.
        for (std::uint32_t wanted : {0x10000u, 2u << 21, 5u << 21, kEightGiBUser / 2, largest}) {
            SCOPED_TRACE(std::to_string(wanted) + (target == SizeTarget::Protected ? " protected" : " free"));
            const auto request = requestAreaSize(kEightGiBUser, kUnit, 256, target, wanted);
            ASSERT_TRUE(request);
            const auto& choice = request->choice;
            ASSERT_TRUE(choice);
            const auto sizeOf = [&](const AreaSplit& s) {
                return target == SizeTarget::Protected ? s.protectedSectors : s.freeSectors;
            };
            // The sizes are unsigned, so the smaller is taken from the larger; the other way round
            // the difference would wrap to a huge value.
            const auto gap = [&](std::uint32_t size) { return size > wanted ? size - wanted : wanted - size; };
            EXPECT_EQ(choice->split, *splitUserSpace(kEightGiBUser, kUnit, 256, choice->position));
            for (std::uint32_t p = 0; p <= 256; ++p) {
                const auto other = splitUserSpace(kEightGiBUser, kUnit, 256, p);
                if (!other) continue;
                // Compares the choice with all 257 positions. Equal distances pass, because
                // several positions can give the same split and a wanted size may lie midway
                // between two.
                EXPECT_LE(gap(sizeOf(choice->split)), gap(sizeOf(*other))) << "position " << p;
            }
        }
    }
}

// Here the request itself is empty, since no possible sizes exist to report. A drive that can be
// divided but not as wanted gives a request without a choice.
TEST(SizeRequest, NoPositionForADriveTooSmallToDivide) {
    EXPECT_FALSE(requestAreaSize(0x10000, kUnit, 256, SizeTarget::Protected, 0x8000));
    EXPECT_FALSE(requestAreaSize(kEightGiBUser, 0, 256, SizeTarget::Free, 0x8000));
}

// Zero is met exactly by position 0, where the Free Area takes the whole user space without
// rounding. A small size above zero is not treated this way: 2,048 sectors are refused.
TEST(SizeRequest, ZeroIsAProtectedAreaOfNone) {
    const auto request = requestAreaSize(kLargeUser, kUnit, kTrack, SizeTarget::Protected, 0);
    ASSERT_TRUE(request && request->choice);
    EXPECT_EQ(request->choice->position, 0u);
    EXPECT_EQ(request->choice->split, (AreaSplit{0, kLargeUser}));
}

// The possible sizes are one single value and a range apart from it. For the Protected Area these
// are 0 and 70,480 to 7,664,464; for the Free Area they are the whole user space and 65,536 to
// 7,659,520. The ranges mirror each other: 7,730,000 - 65,536 = 7,664,464 and 7,730,000 - 70,480 =
// 7,659,520.
TEST(SizeRequest, RequestsThatCannotBeMetAreRefusedWithThePossibleSizes) {
    struct Case {
        const char* name;
        SizeTarget target;
        std::uint32_t sectors;
    } cases[] = {
        {"a Protected Area that rounds to none", SizeTarget::Protected, 2'048},
        {"a Protected Area leaving less than the smallest Free Area", SizeTarget::Protected, kLargeUser - 0x8000},
        {"a Protected Area larger than the drive", SizeTarget::Protected, kLargeUser + 1},
        {"no Free Area", SizeTarget::Free, 0},
        {"a Free Area below its minimum", SizeTarget::Free, 0xFFFF},
        {"a Free Area larger than the drive", SizeTarget::Free, kLargeUser + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = requestAreaSize(kLargeUser, kUnit, kTrack, c.target, c.sectors);
        ASSERT_TRUE(request);
        EXPECT_FALSE(request->choice);
        if (c.target == SizeTarget::Protected) {
            EXPECT_EQ(request->single, 0u);
            EXPECT_EQ(request->smallest, 70'480u);
            EXPECT_EQ(request->largest, 7'664'464u);
        } else {
            EXPECT_EQ(request->single, kLargeUser);
            EXPECT_EQ(request->smallest, 65'536u);
            EXPECT_EQ(request->largest, 7'659'520u);
        }
    }
    // Near the ends, within what the drive allows, the nearest position is taken.
    const auto smallest = requestAreaSize(kLargeUser, kUnit, kTrack, SizeTarget::Protected, 40'000);
    // 40,000 lies between none and the smallest Protected Area: it is 40,000 from 0 but 30,480
    // from 70,480, so the latter is taken. 2,048 is nearer to 0 and would round to none.
    ASSERT_TRUE(smallest && smallest->choice);
    EXPECT_EQ(smallest->choice->split.protectedSectors, 70'480u);
    const auto minimumFree = requestAreaSize(kLargeUser, kUnit, kTrack, SizeTarget::Free, 0x10000);
    ASSERT_TRUE(minimumFree && minimumFree->choice);
    // 0x10000 is accepted, one sector above the refused 0xFFFF.
    EXPECT_EQ(minimumFree->choice->split.freeSectors, 65'536u);
}

}  // namespace
}  // namespace qv
