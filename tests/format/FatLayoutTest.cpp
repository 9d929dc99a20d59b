#include "format/FatLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace qv::format {
namespace {

struct LayoutCase {
    const char* name;
    FatType type;
    Binding binding;
    std::uint64_t areaSectors;
    std::uint32_t sectorsPerCluster;
    std::uint32_t fatSectors;
    std::uint32_t reservedSectors;
    std::uint32_t firstDataSector;
    std::uint32_t clusterCount;
    std::uint32_t totalSectors;
    std::uint32_t zeroSectors;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class FatLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FatLayoutTable, PlansTheExpectedGeometry) {
    const LayoutCase& c = GetParam();
    const auto layout = planFatLayout(c.type, c.binding, c.areaSectors);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->sectorsPerCluster, c.sectorsPerCluster);
    EXPECT_EQ(layout->fatSectors, c.fatSectors);
    EXPECT_EQ(layout->reservedSectors, c.reservedSectors);
    EXPECT_EQ(layout->firstDataSector(), c.firstDataSector);
    EXPECT_EQ(layout->clusterCount, c.clusterCount);
    EXPECT_EQ(layout->totalSectors, c.totalSectors);
    EXPECT_EQ(layout->zeroSectors, c.zeroSectors);
    // Whatever the case: room for the boot sectors and their backups, a FAT
    // with an entry for every cluster, and a volume inside its area.
    if (c.type == FatType::Fat32) {
        EXPECT_GE(layout->reservedSectors, kMinReservedSectors);
    }
    const std::uint64_t entries = std::uint64_t{layout->fatSectors} * 512 / (c.type == FatType::Fat32 ? 4 : 2);
    EXPECT_LE(std::uint64_t{layout->clusterCount} + 2, entries);
    EXPECT_LE(layout->totalSectors, c.areaSectors);
    EXPECT_GE(layout->zeroSectors, layout->systemSectors());
}

const std::vector<LayoutCase> kLayouts = {
    // 64 MiB: cluster 2 on the 2 MiB boundary.
    {"Fat32Area64MiB", FatType::Fat32, Binding::Area, 131072, 1, 1009, 2078, 4096, 126976, 131072, 4097},
    // 64 MiB as a volume: two-sector clusters would be too few (63,488), so clusters are one sector.
    {"Fat32Volume64MiB", FatType::Fat32, Binding::Volume, 131072, 1, 1009, 2078, 4096, 126976, 131072, 4097},
    {"Fat32Volume67MiB", FatType::Fat32, Binding::Volume, 137216, 2, 532, 3032, 4096, 66560, 137216, 4098},
    {"Fat32Area3840MiB", FatType::Fat32, Binding::Area, 7864320, 4, 15301, 2166, 32768, 1957888, 7864320, 32772},
    // 8 GiB: the aligned layout leaves the last two clusters without a FAT
    // entry, so the volume is declared 32 sectors shorter.
    {"Fat32Area8GiB", FatType::Fat32, Binding::Area, 0x1000000, 16, 8184, 16, 16384, 1047550, 16777184, 16400},
    {"Fat32Volume8GiB", FatType::Fat32, Binding::Volume, 0x1000000, 16, 8184, 16, 16384, 1047550, 16777184, 16400},
    {"Fat32Area8GiBPlus1MiB", FatType::Fat32, Binding::Area, 0x1000800, 16, 8185, 14, 16384, 1047678, 16779232, 65536},
    {"Fat32Volume8GiBPlus1MiB", FatType::Fat32, Binding::Volume, 0x1000800, 16, 8185, 14, 16384, 1047678, 16779232,
     16400},
    // 64 GiB: beyond 128 MiB of FATs the area binding aligns to 32 MiB.
    {"Fat32Area64GiB", FatType::Fat32, Binding::Area, 134217728, 128, 8191, 16386, 32768, 1048320, 134217728, 262144},
    // Both FATs would end 6 sectors before the 2 MiB boundary: the next boundary is taken.
    {"Fat32AreaTightBoundary", FatType::Fat32, Binding::Area, 265800, 1, 2045, 4102, 8192, 257608, 265800, 8193},
    // Both FATs end exactly on 32 MiB, which left no reserved sector at all.
    {"Fat32AreaFatsOn32MiB", FatType::Fat32, Binding::Area, 536930000, 128, 32768, 32768, 98304, 4193997, 536930000,
     524288},
    // Just below 2^32 sectors the system area is larger than the fixed 0x80000 cleared.
    {"Fat32AreaNear2TiB", FatType::Fat32, Binding::Area, 0xFFFFF000, 128, 262112, 32, 524256, 33550304, 0xFFFFF000,
     524384},
    {"Fat16Area32MiB", FatType::Fat16, Binding::Area, 0x10000, 1, 254, 4, 544, 64991, 65535, 545},
    {"Fat16VolumeBelow64MiB", FatType::Fat16, Binding::Volume, 0x1FFFF, 1, 254, 4, 544, 64991, 65535, 545},
    // An area smaller than 65,535 sectors is declared with its own size.
    {"Fat16AreaSmall", FatType::Fat16, Binding::Area, 20000, 1, 254, 4, 544, 19456, 20000, 545},
};

INSTANTIATE_TEST_SUITE_P(Areas, FatLayoutTable, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FatLayout, RejectsAreasThatCannotHoldTheVolume) {
    struct Reject {
        const char* name;
        FatType type;
        Binding binding;
        std::uint64_t areaSectors;
    };
    const std::vector<Reject> cases = {
        {"area binding FAT32 below 60,000 clusters", FatType::Fat32, Binding::Area, 60000},
        {"FAT32 of 2^32 sectors does not fit the 32-bit total", FatType::Fat32, Binding::Area, 0x100000000ull},
        {"FAT16 below 6,000 clusters", FatType::Fat16, Binding::Area, 6000},
        {"FAT16 smaller than its system area", FatType::Fat16, Binding::Volume, 100},
        {"FAT32 of nothing", FatType::Fat32, Binding::Area, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(planFatLayout(c.type, c.binding, c.areaSectors).has_value());
    }
}

TEST(FatLayout, SectorsPerClusterFollowTheSizeTable) {
    struct Row {
        std::uint64_t mib;
        std::uint32_t area;
        std::uint32_t volumeFat32;
    };
    const std::vector<Row> rows = {{65536, 128, 128}, {65535, 64, 64}, {32768, 64, 64}, {16384, 32, 32}, {8192, 16, 16},
                                   {4096, 8, 8},      {2048, 4, 4},    {1024, 2, 2},    {1023, 1, 2},    {64, 1, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mib);
        const std::uint64_t sectors = r.mib * 2048;
        EXPECT_EQ(sectorsPerClusterFor(sectors, FatType::Fat32, Binding::Area), r.area);
        EXPECT_EQ(sectorsPerClusterFor(sectors, FatType::Fat16, Binding::Volume), r.area);
        EXPECT_EQ(sectorsPerClusterFor(sectors, FatType::Fat32, Binding::Volume), r.volumeFat32);
    }
}

TEST(FatLayout, FatSizeFormula) {
    EXPECT_EQ(get_fat_size_sectors(131072, 32, 512, 2, 1), 1009u);
    EXPECT_EQ(get_fat_size_sectors(7864320, 32, 512, 2, 4), 15301u);
    // 64-bit intermediate: 4 * total overflows 32 bits.
    EXPECT_EQ(get_fat_size_sectors(0xFFFFFFFF, 32, 512, 2, 128), 262113u);
    EXPECT_EQ(get_fat_size_sectors(16, 32, 512, 2, 1), 1u);
}

TEST(FatLayout, ReservedAlignmentKeepsAtLeastEightSectors) {
    struct Row {
        std::uint32_t fatSectors;
        Binding binding;
        std::uint32_t reserved;
    };
    const std::vector<Row> rows = {
        {1009, Binding::Area, 2078},        // 4096 - 2018
        {2045, Binding::Area, 4102},        // 6 short of 4096: 8192 - 4090
        {2048, Binding::Area, 4096},        // exactly on 4096: 8192 - 4096
        {32765, Binding::Area, 32768 + 6},  // 6 short of 65536, the next boundary does not fit 16 bits
        {32768, Binding::Volume, 32768},    // exactly 65536: (131072 - 65536) mod 65536 would be 0
        {65535, Binding::Volume, 32770},    // 2 short of the last volume boundary
        {65535, Binding::Area, 32770},     {70000, Binding::Area, 56608},  // 262144 - 140000, modulo 65536
        {131072, Binding::Area, 32},                                       // beyond the last boundary
        {65536, Binding::Volume, 32},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.fatSectors);
        EXPECT_EQ(alignedReservedSectors(r.fatSectors, r.binding), r.reserved);
    }
}

}  // namespace
}  // namespace qv::format
