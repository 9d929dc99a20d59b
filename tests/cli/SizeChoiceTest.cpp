// Sizes typed on the command line and the knob position chosen for them.
#include <gtest/gtest.h>

#include "cli/SizeChoice.h"

namespace qv::cli {
namespace {

TEST(SizeChoice, ParsesSizesInSectors) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> sectors;
    } cases[] = {
        {"2G", 4194304},        {"2GiB", 4194304},   {"2GB", 4194304},    {"512M", 1048576},
        {"512MiB", 1048576},    {"4K", 8},           {"1T", 2147483648u}, {"4096s", 4096},
        {"1048576", 2048},      {"511", std::nullopt},  // less than one sector
        {"", std::nullopt},     {"G", std::nullopt}, {"2X", std::nullopt}, {"-2G", std::nullopt},
        {"2 G", std::nullopt},  {"2g", std::nullopt}, {"3T", std::nullopt},  // beyond 2^32 sectors
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseSizeSectors(c.text), c.sectors);
    }
}

constexpr std::uint32_t kUser = 16769024;  // an 8 GiB drive less its 4 MiB security area
constexpr std::uint32_t kUnit = 8192;

TEST(SizeChoice, PicksThePositionNearestTheWantedSize) {
    for (SizeTarget target : {SizeTarget::Protected, SizeTarget::Free}) {
        for (std::uint32_t wanted : {0x10000u, 2u << 21, 5u << 21, kUser / 2, kUser}) {
            SCOPED_TRACE(std::to_string(wanted) + (target == SizeTarget::Protected ? " protected" : " free"));
            const auto choice = chooseKnobPosition(kUser, kUnit, 256, target, wanted);
            ASSERT_TRUE(choice);
            const auto sizeOf = [&](const AreaSplit& s) {
                return target == SizeTarget::Protected ? s.protectedSectors : s.freeSectors;
            };
            const auto gap = [&](std::uint32_t size) { return size > wanted ? size - wanted : wanted - size; };
            EXPECT_EQ(choice->split, *splitUserSpace(kUser, kUnit, 256, choice->position));
            for (std::uint32_t p = 0; p <= 256; ++p) {
                const auto other = splitUserSpace(kUser, kUnit, 256, p);
                if (!other) continue;
                EXPECT_LE(gap(sizeOf(choice->split)), gap(sizeOf(*other))) << "position " << p;
            }
        }
    }
}

TEST(SizeChoice, NoPositionForADriveTooSmallToDivide) {
    EXPECT_FALSE(chooseKnobPosition(0x10000, kUnit, 256, SizeTarget::Protected, 0x8000));
    EXPECT_FALSE(chooseKnobPosition(kUser, 0, 256, SizeTarget::Free, 0x8000));
}

}  // namespace
}  // namespace qv::cli
