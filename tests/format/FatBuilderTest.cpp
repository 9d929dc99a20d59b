/*
 * Builds FAT16 and FAT32 volumes into a writer that keeps everything in memory, then checks which
 * sectors were written, in what order, and what the structures in them say. A test fills a
 * FormatRequest, often with freeArea, and passes it with a BuildRun to build. The BuildRun gathers
 * the writes, progress marks, sleeps and result of one build, so each build needs a new one.
 * Failures are brought in from two sides: a write that fails at a chosen call, and a program file
 * that cannot be opened or read to its end. The writer that reads back what it wrote is tested
 * separately, on a medium that loses writes.
 */
#include "format/FatBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FormatTestSupport.h"
#include "format/BootSector.h"
#include "format/FatLayout.h"
#include "format/LocalTime.h"
#include "format/SectorWriter.h"
#include "util/Bytes.h"

namespace qv::format {
namespace {

using testing::MemoryWriter;
using testing::WriteCall;

// The term i / 251 makes neighbouring sectors differ: i * 7 alone repeats every 256 bytes, so all
// sectors would look the same and a swapped pair would go unnoticed. Byte 0 is 0 here and byte 512
// is 2.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return v;
}

// A program file whose reader fails, or ends early, on demand.
class FaultyProgramFile : public ProgramFileSource {
public:
    enum class Fault { CannotOpen, ReadError, EndsEarly };
    FaultyProgramFile(std::uint64_t size, Fault fault) : size_(size), fault_(fault) {}
    // The size is reported whatever the fault, so the trouble shows only when the file is opened
    // or read.
    std::optional<ProgramFileInfo> query() override { return ProgramFileInfo{size_, 0}; }
    std::unique_ptr<ProgramFileReader> open() override {
        if (fault_ == Fault::CannotOpen) return nullptr;
        return std::make_unique<Reader>(fault_);
    }

private:
    class Reader : public ProgramFileReader {
    public:
        explicit Reader(Fault fault) : fault_(fault) {}
        std::optional<std::size_t> read(std::span<std::uint8_t> buffer) override {
            // The first read fills the whole buffer and later ones fail or report the end. The
            // file must therefore be larger than one buffer for the fault to be met at all.
            if (calls_++ > 0) return fault_ == Fault::ReadError ? std::nullopt : std::optional<std::size_t>(0);
            std::fill(buffer.begin(), buffer.end(), 0x5A);
            return buffer.size();
        }

    private:
        Fault fault_;
        int calls_ = 0;
    };
    std::uint64_t size_;
    Fault fault_;
};

struct BuildRun {
    MemoryWriter writer;
    VirtualClock clock{1'750'000'000};
    std::vector<std::uint32_t> progress;  // done, of kBuildProgressSteps
    FormatResult result;
};

// Marks are appended to run.progress while the build runs, and a null file means that no program
// file is offered.
void build(BuildRun& run, const FormatRequest& request, ProgramFileSource* file = nullptr) {
    FormatOptions options;
    options.progress = [&run](std::uint32_t done, std::uint32_t total) {
        EXPECT_EQ(total, kBuildProgressSteps);
        run.progress.push_back(done);
    };
    options.programFile = file;
    run.result = buildFatVolume(run.writer, request, run.clock, options);
}

// Asks for a program file by default. Tests that want none clear the flag, and the others pass a
// file to build.
FormatRequest freeArea(FatType type, std::uint64_t sectors) {
    FormatRequest r;
    r.type = type;
    r.binding = Binding::Area;
    r.areaSectors = sectors;
    r.label = "Free Area";
    r.placeProgramFile = true;
    return r;
}

// Keeps only the place and length of each write, in call order, so that a whole build compares
// with a short list.
std::vector<std::pair<std::uint32_t, std::uint32_t>> positions(const std::vector<WriteCall>& calls) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& c : calls) out.emplace_back(c.sector, c.count);
    return out;
}

using Positions = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST(FatBuilder, Fat32FreeAreaWritesInOrderAndPlacesTheProgramFile) {
    const auto bytes = pattern(150'000);  // 293 one-sector clusters, three blocks
    MemoryProgramFile file(bytes, 1'700'000'000);
    BuildRun run;
    build(run, freeArea(FatType::Fat32, 131072), &file);
    ASSERT_TRUE(run.result.ok());

    // The root directory is the cluster at sector 4096, and clearing includes it: sectors 0 to
    // 4096 are 4097.
    EXPECT_EQ(run.writer.zeroedPrefix(), 4097u);
    // Boot sector and information sector come first, then their copies at 6 and 7, the first 128
    // sectors of both FATs, the root directory and last the file. The FATs are 3087 - 2078 = 1009
    // sectors each, which puts the root at 4096. The file follows in blocks of at most 128
    // sectors: 128 + 128 + 37 = 293.
    EXPECT_EQ(positions(run.writer.structureWrites()), (Positions{{0, 1},
                                                                  {1, 1},
                                                                  {6, 1},
                                                                  {7, 1},
                                                                  {2078, 128},
                                                                  {3087, 128},
                                                                  {4096, 1},
                                                                  {4097, 128},
                                                                  {4225, 128},
                                                                  {4353, 37}}));
    EXPECT_EQ(run.progress, (std::vector<std::uint32_t>{50, 70, 90}));
    EXPECT_EQ(run.clock.sleeps(), (std::vector<std::uint32_t>{100}));

    // The file's clusters are counted as used.
    const auto info = FsInfoSector::decode(run.writer.read(1));
    ASSERT_TRUE(info.has_value());
    // The area has 131072 - 4096 = 126976 clusters of one sector. The root directory takes one,
    // which leaves 126975 before the file.
    EXPECT_EQ(info->freeClusters, 126975u - 293);
    EXPECT_EQ(info->nextFreeCluster, 3u + 293);

    const Sector fat = run.writer.read(2078);
    // Entries are four bytes. Byte 8 is cluster 2, the root directory, whose chain ends at once,
    // and byte 12 is cluster 3, where the file starts and points on to 4.
    EXPECT_EQ(get_le32(fat, 8), 0x0FFFFFFFu);
    EXPECT_EQ(get_le32(fat, 12), 4u);
    // The file fills clusters 3 to 295. Entry 295 is at byte 1180 of the FAT, which is byte 156 of
    // its third sector, and has to end the chain. Entry 296 is still free.
    const Sector fatEnd = run.writer.read(2078 + 295 * 4 / 512);
    EXPECT_EQ(get_le32(fatEnd, 295 * 4 % 512), 0x0FFFFFFFu);
    EXPECT_EQ(get_le32(fatEnd, 296 * 4 % 512), 0u);

    const Sector root = run.writer.read(4096);
    EXPECT_EQ(root[11], 0x08);
    // 0x42 marks the last part of a long name that takes two entries. With the label at 0 and the
    // name at 32 and 64, the file's short entry is at 96, its first cluster at 26 within it and
    // its size at 28.
    EXPECT_EQ(root[32], 0x42);
    EXPECT_EQ(get_le16(root, 96 + 26), 3);
    EXPECT_EQ(get_le32(root, 96 + 28), 150'000u);

    for (std::uint32_t i = 0; i < 293; ++i) {
        const Sector s = run.writer.read(4097 + i);
        // The last sector is only partly the file's: 150000 - 292 * 512 = 496 bytes are compared.
        const std::size_t n = std::min<std::size_t>(512, bytes.size() - i * 512);
        ASSERT_TRUE(std::equal(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), bytes.begin() + i * 512)) << i;
    }
}

TEST(FatBuilder, Fat16FreeAreaUsesTheFixedLayout) {
    MemoryProgramFile file(pattern(70'000), 1'700'000'000);  // 137 clusters, two blocks
    BuildRun run;
    build(run, freeArea(FatType::Fat16, 0x10000), &file);
    ASSERT_TRUE(run.result.ok());
    EXPECT_EQ(run.writer.zeroedPrefix(), 545u);
    // The FAT16 root directory has fixed sectors, 512 to 543, outside the clusters. The file
    // therefore starts at cluster 2 in sector 544, not at cluster 3, and takes 128 + 9 = 137
    // sectors.
    EXPECT_EQ(positions(run.writer.structureWrites()),
              (Positions{{0, 1}, {4, 128}, {258, 128}, {512, 1}, {544, 128}, {672, 9}}));
    EXPECT_EQ(run.progress, (std::vector<std::uint32_t>{50, 70, 90}));
    EXPECT_EQ(run.clock.sleeps(), (std::vector<std::uint32_t>{100}));
    const Sector fat = run.writer.read(4);
    EXPECT_EQ(get_le16(fat, 0), 0xFFF8);
    EXPECT_EQ(get_le16(fat, 2), 0xFFFF);
    EXPECT_EQ(get_le16(fat, 4), 3);
    EXPECT_EQ(get_le16(fat, 138 * 2), 0xFFFF);  // cluster n + 1 ends the chain
    EXPECT_EQ(get_le16(fat, 139 * 2), 0);
    const Sector root = run.writer.read(512);
    EXPECT_EQ(get_le16(root, 96 + 26), 2);
    const auto boot = BootSector::decode(run.writer.read(0));
    ASSERT_TRUE(boot.has_value());
    // The request was for 65536 sectors, and the volume is one sector smaller.
    EXPECT_EQ(boot->totalSectors, 65535u);
}

TEST(FatBuilder, ZeroingProgressOnALargeArea) {
    FormatRequest request = freeArea(FatType::Fat32, 0x8000001);
    request.placeProgramFile = false;
    BuildRun run;
    build(run, request);
    ASSERT_TRUE(run.result.ok());
    // Clearing covers 0x80000 sectors, or 256 MiB, of an area just over 64 GiB. It is long enough
    // to report the marks 10 to 40, which the small areas above skip.
    EXPECT_EQ(run.writer.zeroedPrefix(), 0x80000u);
    EXPECT_EQ(run.progress, (std::vector<std::uint32_t>{10, 20, 30, 40, 50, 70, 90}));
}

// The layout is the same as for an area at sector 0, but each structure is found at its offset
// plus 0x10000, and the boot sector records that start.
TEST(FatBuilder, StartSectorShiftsEveryWriteAndIsTheHiddenCount) {
    FormatRequest request = freeArea(FatType::Fat32, 131072);
    request.startSector = 0x10000;
    request.placeProgramFile = false;
    BuildRun run;
    build(run, request);
    ASSERT_TRUE(run.result.ok());
    EXPECT_EQ(run.writer.calls.front().sector, 0x10000u);
    const auto boot = BootSector::decode(run.writer.read(0x10000));
    ASSERT_TRUE(boot.has_value());
    EXPECT_EQ(boot->hiddenSectors, 0x10000u);
    // p counts from the start sector, so the first zeroing mark is passed at once.
    EXPECT_EQ(run.progress.front(), 10u);
}

// Through the volume binding each FAT gets one sector where the area binding writes 128. An empty
// label leaves out the root directory's write, since there is no entry to put in it. Only the
// FAT16 builds sleep.
TEST(FatBuilder, VolumeBindingWritesOneSectorHeadsAndNoProgress) {
    struct Case {
        FatType type;
        std::uint64_t sectors;
        const char* label;
        Positions expected;
        std::vector<std::uint32_t> sleeps;
    };
    const std::vector<Case> cases = {
        {FatType::Fat32, 137216, "Protected", {{0, 1}, {1, 1}, {6, 1}, {7, 1}, {3032, 1}, {3564, 1}, {4096, 1}}, {}},
        {FatType::Fat32, 137216, "", {{0, 1}, {1, 1}, {6, 1}, {7, 1}, {3032, 1}, {3564, 1}}, {}},
        {FatType::Fat16, 0x1FFFF, "Free Area", {{0, 1}, {4, 1}, {258, 1}, {512, 1}}, {100}},
        {FatType::Fat16, 0x1FFFF, "", {{0, 1}, {4, 1}, {258, 1}}, {100}},
    };
    MemoryProgramFile file(pattern(1000), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type == FatType::Fat32 ? "FAT32 '" : "FAT16 '") + c.label + "'");
        FormatRequest request;
        request.type = c.type;
        request.binding = Binding::Volume;
        request.areaSectors = c.sectors;
        request.label = c.label;
        request.placeProgramFile = true;  // never honoured through the volume binding
        BuildRun run;
        build(run, request, &file);
        ASSERT_TRUE(run.result.ok());
        EXPECT_EQ(positions(run.writer.structureWrites()), c.expected);
        EXPECT_TRUE(run.progress.empty());
        EXPECT_EQ(run.clock.sleeps(), c.sleeps);
        // The number of cleared sectors is compared with the planner's own figure for the same
        // request, so the two cannot drift apart.
        const auto layout = planFatLayout(c.type, Binding::Volume, c.sectors);
        EXPECT_EQ(run.writer.zeroedPrefix(), layout->zeroSectors);
    }
}

// The layout is decided before the medium is touched, so a refusal leaves no cleared sectors
// behind either.
TEST(FatBuilder, RejectedLayoutWritesNothing) {
    FormatRequest request;
    request.type = FatType::Fat32;
    request.binding = Binding::Volume;
    request.areaSectors = 60000;  // fewer than 65,536 clusters even of one sector
    BuildRun run;
    build(run, request);
    EXPECT_EQ(run.result.error, FormatError::Layout);
    EXPECT_TRUE(run.writer.calls.empty());
    EXPECT_TRUE(run.progress.empty());
}

TEST(FatBuilder, AnyFailedWriteStopsTheBuild) {
    MemoryProgramFile file(pattern(150'000), 0);
    // An undisturbed build gives the number of writes, clearing included. The file of 293 sectors
    // takes the last three, so a failure there counts as one of the program file and an earlier
    // one as a failed write.
    BuildRun reference;
    build(reference, freeArea(FatType::Fat32, 131072), &file);
    ASSERT_TRUE(reference.result.ok());
    const int total = static_cast<int>(reference.writer.calls.size());
    const int firstFileBlock = total - 3;
    for (int failing = 0; failing < total; ++failing) {
        SCOPED_TRACE(failing);
        BuildRun run;
        run.writer.failAtCall = failing;
        build(run, freeArea(FatType::Fat32, 131072), &file);
        EXPECT_FALSE(run.result.ok());
        EXPECT_EQ(run.result.error, failing >= firstFileBlock ? FormatError::ProgramFile : FormatError::Write);
        // Calls count from 0, so a build that fails at call n has made n + 1 of them: nothing is
        // written or tried again after the failure.
        EXPECT_EQ(static_cast<int>(run.writer.calls.size()), failing + 1);
    }
}

// Both files are given up before anything refers to them, and the build still succeeds. The limit
// comes from the FAT head: 64 KiB holds 16384 entries of four bytes, and clusters 0, 1 and the
// root's 2 are taken, so a chain can have 16381.
TEST(FatBuilder, ProgramFileThatCannotBePlacedLeavesAnEmptyVolume) {
    struct Case {
        const char* name;
        std::unique_ptr<ProgramFileSource> file;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"cannot be opened", std::make_unique<FaultyProgramFile>(100'000, FaultyProgramFile::Fault::CannotOpen)});
    // 16,382 clusters of one sector: one more than the FAT head's 64 KiB holds.
    cases.push_back({"chain longer than the FAT head",
                     std::make_unique<MemoryProgramFile>(std::vector<std::uint8_t>(16382 * 512, 1), 0)});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildRun run;
        build(run, freeArea(FatType::Fat32, 131072), c.file.get());
        ASSERT_TRUE(run.result.ok());
        const auto info = FsInfoSector::decode(run.writer.read(1));
        EXPECT_EQ(info->freeClusters, 126975u);
        EXPECT_EQ(info->nextFreeCluster, 3u);
        EXPECT_EQ(get_le32(run.writer.read(2078), 12), 0u);
        const Sector root = run.writer.read(4096);
        EXPECT_EQ(root[11], 0x08);
        EXPECT_EQ(root[32], 0);  // no entry after the label
        // The root directory is the last write, so no data of the file reached the medium.
        EXPECT_EQ(positions(run.writer.structureWrites()).back(), (std::pair<std::uint32_t, std::uint32_t>{4096, 1}));
    }
}

// Unlike a file that cannot be opened, one that breaks off halfway is an error of the whole build.
// Its 100,000 bytes need a second read, which is where the fault waits.
TEST(FatBuilder, ProgramFileThatFailsWhileReadingFailsTheBuild) {
    for (auto fault : {FaultyProgramFile::Fault::ReadError, FaultyProgramFile::Fault::EndsEarly}) {
        SCOPED_TRACE(static_cast<int>(fault));
        FaultyProgramFile file(100'000, fault);  // the reader gives 65,536 bytes, then fails or ends
        BuildRun run;
        build(run, freeArea(FatType::Fat16, 0x10000), &file);
        EXPECT_EQ(run.result.error, FormatError::ProgramFile);
    }
}

// A file is offered, but the request's flag decides: the directory has no entry after the label
// and cluster 2 stays free.
TEST(FatBuilder, ProtectedAreaGetsNoProgramFile) {
    MemoryProgramFile file(pattern(1000), 0);
    FormatRequest request = freeArea(FatType::Fat16, 0x10000);
    request.label = "Protected";
    request.placeProgramFile = false;
    BuildRun run;
    build(run, request, &file);
    ASSERT_TRUE(run.result.ok());
    EXPECT_EQ(run.writer.read(512)[32], 0);
    EXPECT_EQ(get_le16(run.writer.read(4), 4), 0);
}

// The FATs of an area this large reach past the 0x80000 sectors cleared on other large areas. Old
// bytes left in them would be taken for used clusters, so the clearing has to go on up to the root
// directory.
TEST(FatBuilder, SystemAreaLargerThanTheFixedAmountIsClearedWhole) {
    FormatRequest request = freeArea(FatType::Fat32, 0xFFFFF000);
    request.placeProgramFile = false;
    BuildRun run;
    run.writer.fill = 0xAA;  // a used medium
    build(run, request);
    ASSERT_TRUE(run.result.ok());
    const auto layout = planFatLayout(FatType::Fat32, Binding::Area, 0xFFFFF000);
    EXPECT_GT(layout->systemSectors(), 0x80000u);
    EXPECT_EQ(run.writer.zeroedPrefix(), layout->systemSectors());
    // The last FAT sector lies just before the root directory, so it is the first to show a
    // clearing that stops too soon.
    const Sector lastFatSector = run.writer.read(layout->rootDirSector() - 1);
    EXPECT_TRUE(std::all_of(lastFatSector.begin(), lastFatSector.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(FatBuilder, VolumeIdAndTimesComeFromTheClock) {
    FormatRequest request = freeArea(FatType::Fat16, 0x10000);
    MemoryProgramFile file(pattern(10), 1'600'000'000);  // 2020-09-13 12:26:40 UTC
    BuildRun run;                                        // clock at 1,750,000,000 = 2025-06-15 15:06:40 UTC
    run.clock.advance(230);                              // 230 ms into the second
    FormatOptions options;
    options.utcOffsetSeconds = 2 * 3600;
    options.programFile = &file;
    run.result = buildFatVolume(run.writer, request, run.clock, options);
    ASSERT_TRUE(run.result.ok());
    // The clock's 15:06:40 UTC plus the offset of two hours, with the 230 ms kept because the
    // volume id is derived from them too.
    const LocalTime local{2025, 6, 15, 17, 6, 40, 230};
    EXPECT_EQ(BootSector::decode(run.writer.read(0))->volumeId, get_volume_id(local));
    const Sector root = run.writer.read(512);
    EXPECT_EQ(get_le16(root, 22), fatTime(local));
    // Byte 14 of the file's entry is its creation time, which is the time of the build in local
    // time, as for the label.
    EXPECT_EQ(get_le16(root, 96 + 14), fatTime(local));
    // The file's write time is its access time in UTC, without the zone offset.
    const LocalTime access{2020, 9, 13, 12, 26, 40, 0};
    EXPECT_EQ(get_le16(root, 96 + 22), fatTime(access));
    EXPECT_EQ(get_le16(root, 96 + 24), fatDate(access));
}

// A medium that acknowledges every write and keeps only those after the first
// `lost` ones: the verified writer writes again what did not read back, and
// fails when the second write is lost too.
class ForgetfulMedium final : public SectorWriter, public SectorReader {
public:
    explicit ForgetfulMedium(int lost) : lost_(lost) {}
    bool write(std::uint32_t sector, std::span<const std::uint8_t> data) override {
        ++writes;
        // A lost write is counted and reported as successful, so only reading back can reveal it.
        if (lost_ > 0) {
            --lost_;
            return true;
        }
        const std::size_t at = std::size_t{sector} * 512;
        if (bytes.size() < at + data.size()) bytes.resize(at + data.size(), 0xEE);
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }
    bool read(std::uint32_t sector, std::span<std::uint8_t> data) override {
        ++reads;
        const std::size_t at = std::size_t{sector} * 512;
        // Places never stored read as 0xEE, so a lost write of zeros still differs from what was
        // meant.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = at + i < bytes.size() ? bytes[at + i] : 0xEE;
        return true;
    }
    std::vector<std::uint8_t> bytes;
    int writes = 0;
    int reads = 0;

private:
    int lost_;
};

TEST(VerifiedSectorWriter, WritesAgainWhatDidNotReadBackAndFailsWhenItStillDiffers) {
    struct Case {
        int lost;
        bool ok;
        int writes;
        int reads;
    };
    const std::vector<std::uint8_t> data(4 * 512, 0x00);  // zeros too are read back, not trusted
    // With one write lost, the first read back gives 0xEE, the data is written again and the
    // second read agrees: two writes, two reads. With two lost, the second read differs as well
    // and the writer gives up without a third try.
    for (const Case& c : {Case{0, true, 1, 1}, Case{1, true, 2, 2}, Case{2, false, 2, 2}}) {
        SCOPED_TRACE(c.lost);
        ForgetfulMedium medium(c.lost);
        // The same medium is both the writer and the reader, so what is compared is what it really
        // kept.
        VerifiedSectorWriter writer(medium, medium);
        EXPECT_EQ(writer.write(3, data), c.ok);
        EXPECT_EQ(writer.mismatched(), !c.ok);
        EXPECT_EQ(medium.writes, c.writes);
        EXPECT_EQ(medium.reads, c.reads);
    }
}

}  // namespace
}  // namespace qv::format
