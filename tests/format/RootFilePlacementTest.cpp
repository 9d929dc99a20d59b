// Placing the program file into a volume formatted through the volume
// binding: the result must pass fsck.fat and read back with mtools, and
// anything the placement refuses must leave the volume untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "FatToolChecks.h"
#include "FormatTestSupport.h"
#include "format/BootSector.h"
#include "format/FatBuilder.h"
#include "format/FatLayout.h"
#include "format/FilePlacement.h"
#include "format/RootFilePlacement.h"
#include "format/SectorWriter.h"

namespace qv::format {
namespace {

using testing::ImageFile;

// 0x1FFFF is 131,071, and its low 16 bits alone are 0xFFFF, or 65,535. The image is therefore
// about twice as large as the volume it declares, which the FileTooBig case below relies on.
constexpr std::uint64_t kFat16Sectors = 0x1FFFF;  // declares 65,535 sectors
constexpr std::uint64_t kFat32Sectors = 137216;   // 67 MiB, two sectors per cluster
constexpr std::string_view kLabel = "Free Area";
// A fixed moment, the same second the formatting clock starts from, so the result does not depend
// on when the test runs.
const LocalTime kNow = calendarTime(1'760'000'000, 0);

// Byte i is the low byte of i * 7 XOR i / 1024. The first term repeats every 256 bytes; the second
// changes with each KiB, so neighbouring 1,024-byte clusters differ and a swapped or repeated one
// shows up on reading back. Byte 0 is 0x00 and byte 1024 is 0x01. The whole pattern repeats after
// 256 KiB.
std::vector<std::uint8_t> placedProgramBytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 10));
    return v;
}

// Block I/O on an image file, with a counted and optionally failing write.
class ImageBlockDevice final : public BlockDevice {
public:
    // The sector count is only what blockCount reports; it is not compared with the file's size,
    // so a test can pass a unit smaller than its image. If the open fails, the descriptor is
    // negative and reads and writes return false.
    ImageBlockDevice(const std::string& path, std::uint64_t sectors)
        : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)), sectors_(sectors) {}
    ~ImageBlockDevice() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // The object owns its descriptor; a copy would close it a second time.
    ImageBlockDevice(const ImageBlockDevice&) = delete;
    ImageBlockDevice& operator=(const ImageBlockDevice&) = delete;

    std::optional<std::uint64_t> blockCount() override { return sectors_; }
    bool readBlocks(std::uint32_t lba, std::span<std::uint8_t> data) override {
        if (failReads) return false;
        // The brace form widens the sector number before the multiplication, which in 32 bits
        // would overflow from sector 8,388,608 on. A short read counts as a failure, as a short
        // write does below.
        return ::pread(fd_, data.data(), data.size(), off_t{lba} * 512) == static_cast<ssize_t>(data.size());
    }
    bool writeBlocks(std::uint32_t lba, std::span<const std::uint8_t> data) override {
        // Numbers run from 0 and count attempts, so a refused or dropped write uses one up as
        // well. The failure test comes first: a write that is both to fail and to be dropped
        // fails.
        const int nth = writes++;
        if (nth == failAtWrite) return false;
        if (nth >= dropFrom && nth < dropFrom + dropCount) return true;  // acknowledged, not carried out
        return ::pwrite(fd_, data.data(), data.size(), off_t{lba} * 512) == static_cast<ssize_t>(data.size());
    }

    int writes = 0;
    // Number of the one write that reports failure. At -1 none does, since numbering starts at 0;
    // likewise the default dropCount of 0 leaves the dropped range empty.
    int failAtWrite = -1;
    int dropFrom = -1;  // the writes from this one on, dropCount of them, are dropped
    int dropCount = 0;
    bool failReads = false;

private:
    int fd_;
    std::uint64_t sectors_;
};

// A fresh image formatted the way the format dialog does it.
std::unique_ptr<ImageFile> formattedImage(FatType type, std::uint64_t sectors) {
    auto image = std::make_unique<ImageFile>(sectors);
    FormatRequest request;
    request.type = type;
    request.binding = Binding::Volume;
    request.areaSectors = sectors;
    request.label = kLabel;
    VirtualClock clock(1'760'000'000);
    auto writer = image->writer();
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. After a failed format the image is still returned and the test goes on with
    // it.
    EXPECT_TRUE(buildFatVolume(writer, request, clock, FormatOptions{}).ok());
    return image;
}

struct PlaceCase {
    const char* name;
    FatType type;
    std::uint64_t sectors;
    std::size_t bytes;
    std::size_t configBytes;  // 0: the program goes alone
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class RootFilePlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(RootFilePlacement, PassesFsckAndReadsBackWithMtools) {
    const PlaceCase& c = GetParam();
    // Planned from the same type, binding and size as the formatting, so the cluster counts
    // expected below come from the layout and not from the placed volume.
    const auto layout = planFatLayout(c.type, Binding::Volume, c.sectors);
    ASSERT_TRUE(layout);
    auto image = formattedImage(c.type, c.sectors);
    const auto bytes = placedProgramBytes(c.bytes);
    MemoryProgramFile file(bytes, 1'700'000'000);
    std::vector<std::uint8_t> configBytes = placedProgramBytes(c.configBytes);
    // Unreversed, the settings would equal the first bytes of the program, and a mix-up of the two
    // files could pass the read-back.
    std::reverse(configBytes.begin(), configBytes.end());
    MemoryProgramFile config(configBytes, 1'690'000'000);

    ImageBlockDevice device(image->path(), c.sectors);
    ASSERT_TRUE(placeProgramFileInRoot(device, file, kNow, c.configBytes > 0 ? &config : nullptr).ok());

    testing::VolumeExpectation expected;
    expected.label = std::string(kLabel);
    expected.programFile = bytes;
    expected.configFile = configBytes;
    // The FAT32 root folder lives in a cluster of its own, while the FAT16 root has a fixed area
    // outside the clusters. In the Fat32 case a cluster is 1,024 bytes: 1 for the root, 147 for
    // 150,000 bytes and 1 for 700 bytes make 149.
    expected.usedClusters = (c.type == FatType::Fat32 ? 1 : 0) + clustersFor(bytes.size(), layout->sectorsPerCluster) +
                            clustersFor(configBytes.size(), layout->sectorsPerCluster);
    expected.totalClusters = layout->clusterCount;
    testing::checkVolumeWithTools(image->path(), expected);

    if (c.type == FatType::Fat32) {
        // Both FSInfo copies leave out the file's clusters.
        const std::uint32_t used = static_cast<std::uint32_t>(*expected.usedClusters);
        for (std::uint64_t s : {1u, 7u}) {
            const auto info = FsInfoSector::decode(image->readSector(s));
            ASSERT_TRUE(info) << "sector " << s;
            EXPECT_EQ(info->freeClusters, layout->clusterCount - used);
            // Cluster numbers start at 2, so this holds only if root and files fill the clusters
            // from the start without a gap: with 149 used, the next free one is 151.
            EXPECT_EQ(info->nextFreeCluster, 2 + used);
        }
    }
}

// The sizes 70,001, 150,000, 5,000 and 700 end partway through a sector, while 20,000 * 1024 fills
// its last cluster exactly. Each case name becomes part of a test name, so it must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Volumes, RootFilePlacement,
                         ::testing::ValuesIn(std::vector<PlaceCase>{
                             {"Fat16", FatType::Fat16, kFat16Sectors, 70'001, 5'000},
                             {"Fat32", FatType::Fat32, kFat32Sectors, 150'000, 700},
                             {"Fat32ProgramAlone", FatType::Fat32, kFat32Sectors, 150'000, 0},
                             // 20,000 two-sector clusters: the chain spans more FAT sectors than one transfer carries.
                             {"Fat32ChainPastOneTransfer", FatType::Fat32, kFat32Sectors, 20'000 * 1024, 700},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

// Each refusal happens before the first write.
struct RefusalCase {
    const char* name;
    PlaceError expected;
    // Runs on the formatted image before the placement. It may change the volume, the device's
    // behaviour or the program's bytes.
    std::function<void(ImageFile&, ImageBlockDevice&, std::vector<std::uint8_t>&)> spoil;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RootFilePlacementRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RootFilePlacementRefusal, WritesNothing) {
    const RefusalCase& c = GetParam();
    auto image = formattedImage(FatType::Fat16, kFat16Sectors);
    ImageBlockDevice device(image->path(), kFat16Sectors);
    auto bytes = placedProgramBytes(5000);
    // Must come before the program file is built from the bytes, or the case that swaps them for a
    // larger program would have no effect.
    c.spoil(*image, device, bytes);
    MemoryProgramFile file(bytes, 1'700'000'000);

    EXPECT_EQ(placeProgramFileInRoot(device, file, kNow).error, c.expected);
    EXPECT_EQ(device.writes, 0);
}

// Goes through the image's own writer and not the ImageBlockDevice, so spoiling a sector does not
// add to the write count that has to stay 0.
void patchSector(ImageFile& image, std::uint32_t sector, std::size_t offset, std::uint8_t value) {
    Sector s = image.readSector(sector);
    s[offset] = value;
    auto writer = image.writer();
    ASSERT_TRUE(writer.write(sector, s));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RootFilePlacementRefusal,
    ::testing::ValuesIn(std::vector<RefusalCase>{
        {"BadBootSignature", PlaceError::NotOurVolume,
         [](ImageFile& image, ImageBlockDevice&, std::vector<std::uint8_t>&) { patchSector(image, 0, 511, 0x00); }},
        {"VolumeLargerThanUnit", PlaceError::NotOurVolume,
         [](ImageFile& image, ImageBlockDevice&, std::vector<std::uint8_t>&) {
             // 65,535 sectors per FAT: the data region would begin past the volume's end.
             patchSector(image, 0, 0x16, 0xFF);
             // High byte of the same little-endian 16-bit field, whose low byte is at 0x16.
             patchSector(image, 0, 0x17, 0xFF);
         }},
        {"RootFolderInUse", PlaceError::NotOurVolume,
         [](ImageFile& image, ImageBlockDevice&, std::vector<std::uint8_t>&) {
             const auto layout = planFatLayout(FatType::Fat16, Binding::Volume, kFat16Sectors);
             // Root entries are 32 bytes long, so offset 32 is the first name byte of the second
             // entry. Any value but 0 there means the list of entries has not ended.
             patchSector(image, layout->rootDirSector(), 32, 'A');
         }},
        {"ClusterInUse", PlaceError::NotOurVolume,
         [](ImageFile& image, ImageBlockDevice&, std::vector<std::uint8_t>&) {
             const auto layout = planFatLayout(FatType::Fat16, Binding::Volume, kFat16Sectors);
             // A FAT16 entry takes two bytes, so cluster 3 starts at byte 6, and a nonzero entry
             // marks it as taken. Cluster 2 stays free: looking at the first data cluster alone
             // would miss this.
             patchSector(image, layout->firstFatSector(), 2 * 3, 0x07);  // cluster 3
         }},
        {"FileTooBig", PlaceError::NoRoom,
         [](ImageFile&, ImageBlockDevice&, std::vector<std::uint8_t>& bytes) {
             // 40 MiB would fit the image of nearly 64 MiB, so the refusal has to come from the
             // size the volume declares.
             bytes = placedProgramBytes(40 * 1024 * 1024);  // the volume holds 32 MiB
         }},
        {"ReadError", PlaceError::Read,
         [](ImageFile&, ImageBlockDevice& device, std::vector<std::uint8_t>&) { device.failReads = true; }},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RootFilePlacementFailure, WriteErrorIsReported) {
    auto image = formattedImage(FatType::Fat32, kFat32Sectors);
    ImageBlockDevice device(image->path(), kFat32Sectors);
    MemoryProgramFile file(placedProgramBytes(10'000), 1'700'000'000);
    // Write 1 is the second one. This relies on the 10,000 bytes going down in a single write; a
    // program needing two would move the failure off the FAT.
    device.failAtWrite = 1;  // the data went down, the FAT did not
    EXPECT_EQ(placeProgramFileInRoot(device, file, kNow).error, PlaceError::Write);
}

// A write the unit acknowledges but does not keep is found by the read-back
// and written once more; one the unit never keeps fails the placement.
TEST(RootFilePlacementFailure, AWriteTheUnitDoesNotKeepIsWrittenAgainOrFails) {
    for (const bool keptNever : {false, true}) {
        SCOPED_TRACE(keptNever ? "never kept" : "lost once");
        auto image = formattedImage(FatType::Fat32, kFat32Sectors);
        ImageBlockDevice device(image->path(), kFat32Sectors);
        const std::vector<std::uint8_t> program = placedProgramBytes(10'000);
        MemoryProgramFile file(program, 1'700'000'000);
        device.dropFrom = 1;  // the data went down; the first FAT write is lost
        // With 1, only write 1 is lost and its repeat, write 2, reaches the image. With 1,000,
        // writes 1 to 1,000 are lost, repeats included.
        device.dropCount = keptNever ? 1'000 : 1;
        VerifiedBlockDevice verified(device);
        const PlaceResult placed = placeProgramFileInRoot(verified, file, kNow);
        if (keptNever) {
            EXPECT_EQ(placed.error, PlaceError::Write);
            // The device never returns false here, so the error can only stem from comparing what
            // was read back.
            EXPECT_TRUE(verified.mismatched());
        } else {
            ASSERT_TRUE(placed.ok());
            EXPECT_EQ(verified.rewrites(), 1u);
            testing::checkVolumeWithTools(image->path(),
                                          {std::string(kLabel), program, {}, std::nullopt, std::nullopt});
        }
    }
}

TEST(RootFilePlacementFailure, AUnitSmallerThanTheVolumeIsRefused) {
    auto image = formattedImage(FatType::Fat32, kFat32Sectors);
    // The image file itself is full-sized, so only the reported block count, one sector short, can
    // give the mismatch away.
    ImageBlockDevice device(image->path(), kFat32Sectors - 1);
    MemoryProgramFile file(placedProgramBytes(10'000), 1'700'000'000);
    EXPECT_EQ(placeProgramFileInRoot(device, file, kNow).error, PlaceError::NotOurVolume);
    EXPECT_EQ(device.writes, 0);
}

}  // namespace
}  // namespace qv::format
