// Volumes written into sparse image files and checked with the system's own
// FAT tools: fsck.fat must find nothing wrong, mtools must read the label, the
// program file and the drive configuration beside it back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "FatToolChecks.h"
#include "FormatTestSupport.h"
#include "format/FatBuilder.h"
#include "format/FatLayout.h"

namespace qv::format {
namespace {

using testing::ImageFile;

std::vector<std::uint8_t> programBytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 9));
    return v;
}

struct ImageCase {
    const char* name;
    FatType type;
    Binding binding;
    std::uint64_t sectors;
    const char* label;
    std::size_t programFileBytes;  // 0: no program file (Protected Area or volume binding)
    std::size_t configFileBytes;   // 0: no configuration beside it
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class FatImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(FatImage, PassesFsckAndReadsBackWithMtools) {
    const ImageCase& c = GetParam();
    const auto layout = planFatLayout(c.type, c.binding, c.sectors);
    ASSERT_TRUE(layout.has_value());

    ImageFile image(c.sectors);
    // Old contents at both ends of the system area must not survive the format.
    const std::uint32_t edge = std::min<std::uint32_t>(layout->systemSectors(), 128);
    image.fillSectors(0, edge, 0xAA);
    image.fillSectors(layout->systemSectors() - edge, edge, 0x5C);

    const auto bytes = programBytes(c.programFileBytes);
    MemoryProgramFile file(bytes, 1'700'000'000);
    std::vector<std::uint8_t> configBytes = programBytes(c.configFileBytes);
    std::reverse(configBytes.begin(), configBytes.end());  // not the program's first bytes
    MemoryProgramFile config(configBytes, 1'690'000'000);
    FormatRequest request;
    request.type = c.type;
    request.binding = c.binding;
    request.areaSectors = c.sectors;
    request.label = c.label;
    request.placeProgramFile = c.programFileBytes > 0;
    VirtualClock clock(1'760'000'000);
    FormatOptions options;
    options.programFile = &file;
    if (c.configFileBytes > 0) options.configFile = &config;
    auto writer = image.writer();
    ASSERT_TRUE(buildFatVolume(writer, request, clock, options).ok());

    // Used clusters: the root directory cluster on FAT32, the program file's and the configuration's.
    const std::uint64_t clusterBytes = std::uint64_t{layout->sectorsPerCluster} * 512;
    testing::VolumeExpectation expected;
    expected.label = c.label;
    expected.programFile = bytes;
    if (c.programFileBytes > 0) expected.configFile = configBytes;
    expected.usedClusters = (c.type == FatType::Fat32 ? 1 : 0) + (bytes.size() + clusterBytes - 1) / clusterBytes;
    if (c.programFileBytes > 0)
        expected.usedClusters = *expected.usedClusters + (configBytes.size() + clusterBytes - 1) / clusterBytes;
    expected.totalClusters = layout->clusterCount;
    testing::checkVolumeWithTools(image.path(), expected);
}

const std::vector<ImageCase> kImages = {
    {"Fat16FreeArea32MiB", FatType::Fat16, Binding::Area, 0x10000, "Free Area", 70'000, 5'000},
    {"Fat16ProtectedSmall", FatType::Fat16, Binding::Area, 20000, "Protected", 0, 0},
    {"Fat16VolumeBelow64MiB", FatType::Fat16, Binding::Volume, 0x1FFFF, "Free Area", 0, 0},
    {"Fat32FreeArea64MiB", FatType::Fat32, Binding::Area, 131072, "Free Area", 150'000, 700},
    {"Fat32Volume67MiB", FatType::Fat32, Binding::Volume, 137216, "Protected", 0, 0},
    {"Fat32FreeArea3840MiB", FatType::Fat32, Binding::Area, 7864320, "Free Area", 1'000'000, 0},
    {"Fat32FreeArea8GiB", FatType::Fat32, Binding::Area, 0x1000000, "Free Area", 200'000, 700},
    {"Fat32Volume8GiBPlus1MiB", FatType::Fat32, Binding::Volume, 0x1000800, "Free Area", 0, 0},
    {"Fat32ProtectedTightBoundary", FatType::Fat32, Binding::Area, 265800, "Protected", 0, 0},
    {"Fat32FreeArea64GiB", FatType::Fat32, Binding::Area, 134217728, "Free Area", 300'000, 700},
    {"Fat32FreeAreaFatsOn32MiB", FatType::Fat32, Binding::Area, 536930000, "Free Area", 100'000, 40'000},
};

INSTANTIATE_TEST_SUITE_P(Images, FatImage, ::testing::ValuesIn(kImages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::format
