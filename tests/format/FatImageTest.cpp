// Volumes written into sparse image files and checked with the system's own
// FAT tools: fsck.fat must find nothing wrong, mtools must read the label and
// the program file back byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <vector>

#include "FormatTestSupport.h"
#include "format/FatBuilder.h"
#include "format/FatLayout.h"

namespace qv::format {
namespace {

using testing::ImageFile;
using testing::findTool;
using testing::runTool;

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
};

// The builder's root directory carries the label while the boot sector says
// "NO NAME": fsck.fat points that out and offers to copy it. Nothing else may
// be reported. Returns the lines it did not expect.
std::vector<std::string> unexpectedFsckLines(const std::string& output, const std::string& imagePath) {
    const std::vector<std::regex> allowed = {
        std::regex(R"(fsck\.fat \S+ \(.*\))"),
        std::regex(R"(There is no label in boot sector, but there is volume label '.*' stored in root directory)"),
        std::regex(R"(\s*Auto-copying volume label from root directory to boot sector\.)"),
        std::regex(R"(Leaving filesystem unchanged\.)"),
        std::regex(std::regex_replace(imagePath, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                   R"(: \d+ files, \d+/\d+ clusters)"),
    };
    std::vector<std::string> out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        bool ok = false;
        for (const auto& re : allowed) ok = ok || std::regex_match(line, re);
        if (!ok) out.push_back(line);
    }
    return out;
}

class FatImage : public ::testing::TestWithParam<ImageCase> {
protected:
    void SetUp() override {
        // A missing checker must fail the test, never let it pass unchecked.
        fsck_ = findTool("fsck.fat");
        mdir_ = findTool("mdir");
        mcopy_ = findTool("mcopy");
        ASSERT_FALSE(fsck_.empty()) << "fsck.fat (dosfstools) is not installed";
        ASSERT_FALSE(mdir_.empty()) << "mdir (mtools) is not installed";
        ASSERT_FALSE(mcopy_.empty()) << "mcopy (mtools) is not installed";
    }
    std::string fsck_, mdir_, mcopy_;
};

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
    FormatRequest request;
    request.type = c.type;
    request.binding = c.binding;
    request.areaSectors = c.sectors;
    request.label = c.label;
    request.placeProgramFile = c.programFileBytes > 0;
    VirtualClock clock(1'760'000'000);
    FormatOptions options;
    options.programFile = &file;
    auto writer = image.writer();
    ASSERT_TRUE(buildFatVolume(writer, request, clock, options).ok());

    const auto fsck = runTool({fsck_, "-n", image.path()});
    EXPECT_TRUE(fsck.status == 0 || fsck.status == 1) << fsck.output;
    EXPECT_EQ(unexpectedFsckLines(fsck.output, image.path()), std::vector<std::string>{}) << fsck.output;
    // Used clusters: the root directory cluster on FAT32 and the program file's.
    const std::uint64_t clusterBytes = std::uint64_t{layout->sectorsPerCluster} * 512;
    const std::uint64_t used = (c.type == FatType::Fat32 ? 1 : 0) + (bytes.size() + clusterBytes - 1) / clusterBytes;
    EXPECT_NE(fsck.output.find(" files, " + std::to_string(used) + "/" + std::to_string(layout->clusterCount) +
                               " clusters"),
              std::string::npos)
        << fsck.output;

    const std::vector<std::string> env{"MTOOLS_SKIP_CHECK=1", "MTOOLS_LOWER_CASE=0"};
    const std::string drive = image.path() + "@@0";
    const auto mdir = runTool({mdir_, "-i", drive, "::"}, env);
    ASSERT_EQ(mdir.status, 0) << mdir.output;
    EXPECT_NE(mdir.output.find(std::string("Volume in drive : is ") + c.label), std::string::npos) << mdir.output;

    if (!bytes.empty()) {
        EXPECT_NE(mdir.output.find("Dravik Quenvault.exe"), std::string::npos) << mdir.output;
        const std::string copy = image.dir() + "/copy.exe";
        const auto mcopy = runTool({mcopy_, "-n", "-i", drive, "::/Dravik Quenvault.exe", copy}, env);
        ASSERT_EQ(mcopy.status, 0) << mcopy.output;
        std::ifstream in(copy, std::ios::binary);
        const std::vector<std::uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(back == bytes) << "copied " << back.size() << " bytes of " << bytes.size();
    }
}

const std::vector<ImageCase> kImages = {
    {"Fat16FreeArea32MiB", FatType::Fat16, Binding::Area, 0x10000, "Free Area", 70'000},
    {"Fat16ProtectedSmall", FatType::Fat16, Binding::Area, 20000, "Protected", 0},
    {"Fat16VolumeBelow64MiB", FatType::Fat16, Binding::Volume, 0x1FFFF, "Free Area", 0},
    {"Fat32FreeArea64MiB", FatType::Fat32, Binding::Area, 131072, "Free Area", 150'000},
    {"Fat32Volume67MiB", FatType::Fat32, Binding::Volume, 137216, "Protected", 0},
    {"Fat32FreeArea3840MiB", FatType::Fat32, Binding::Area, 7864320, "Free Area", 1'000'000},
    {"Fat32FreeArea8GiB", FatType::Fat32, Binding::Area, 0x1000000, "Free Area", 200'000},
    {"Fat32Volume8GiBPlus1MiB", FatType::Fat32, Binding::Volume, 0x1000800, "Free Area", 0},
    {"Fat32ProtectedTightBoundary", FatType::Fat32, Binding::Area, 265800, "Protected", 0},
    {"Fat32FreeArea64GiB", FatType::Fat32, Binding::Area, 134217728, "Free Area", 300'000},
    {"Fat32FreeAreaFatsOn32MiB", FatType::Fat32, Binding::Area, 536930000, "Free Area", 100'000},
};

INSTANTIATE_TEST_SUITE_P(Images, FatImage, ::testing::ValuesIn(kImages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::format
