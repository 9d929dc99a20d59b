/*
 * Writes a new FAT volume sector by sector from a planned layout. The files to place are chosen
 * and opened before the first write, because the FSInfo counts, the FAT chains and the root
 * directory are all derived from that list. Then the system area is cleared, and boot sectors, FAT
 * heads, root sector and file data follow, each step relying on the cleared sectors beneath it.
 * The first failed step ends the build, and sectors already written stay as they are. Sector
 * numbers are relative to the volume until the common write helper adds the start sector.
 */
#include "format/FatBuilder.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "format/BootSector.h"
#include "format/DirectoryEntries.h"
#include "format/FilePlacement.h"
#include "util/Bytes.h"

namespace qv::format {
namespace {

constexpr std::uint32_t kChunkBytes = kMaxWriteSectors * kSectorSize;  // 65,536
constexpr std::uint32_t kBootWaitMs = 100;

// Progress steps, of kBuildProgressSteps.
constexpr std::uint32_t kStepZeroed = 50;
constexpr std::uint32_t kStepBootWritten = 70;
constexpr std::uint32_t kStepFatWritten = 90;
// Absolute sector addresses, not amounts cleared. Passing the first mark reports 10, the second
// 20, and so on; marks that are not reached are left out, and 50 still follows once clearing ends.
constexpr std::array<std::uint32_t, 4> kFat32ZeroMarks{0x10000, 0x20000, 0x40000, 0x60000};
constexpr std::array<std::uint32_t, 4> kFat16ZeroMarks{0x8000, 0x10000, 0x20000, 0x400000};

// A file as it will be placed: its name, its clusters and an open reader.
struct FilePlacement {
    RootFileName name;
    ProgramFileInfo info;
    std::uint32_t firstCluster = 0;
    std::uint32_t clusters = 0;
    std::unique_ptr<ProgramFileReader> reader;
};

// Holds one build. It keeps references to the writer, request, clock, options and layout, so these
// must outlive it. The time is read once at construction, so the volume ID and the label's time
// stamp come from the same moment.
class Build {
public:
    Build(SectorWriter& writer, const FormatRequest& request, Clock& clock, const FormatOptions& options,
          const FatLayout& layout)
        : writer_(writer),
          request_(request),
          clock_(clock),
          options_(options),
          layout_(layout),
          base_(request.startSector),
          now_(localNow(clock, options.utcOffsetSeconds)) {}

    FormatResult run();

private:
    bool area() const { return layout_.binding == Binding::Area; }
    bool fat32() const { return layout_.type == FatType::Fat32; }
    // Sectors written at the start of each FAT. Files are placed only through the area binding;
    // the volume binding needs just the first entries, which fit in one sector.
    std::uint32_t fatHeadSectors() const { return area() ? std::min(kMaxWriteSectors, layout_.fatSectors) : 1; }
    void progress(std::uint32_t step) const {
        if (area() && options_.progress) options_.progress(step, kBuildProgressSteps);
    }
    // Takes a volume-relative sector. The 32-bit sum does not wrap for sectors of the declared
    // volume, because buildFatVolume has checked its end.
    bool put(std::uint32_t sector, std::span<const std::uint8_t> data) { return writer_.write(base_ + sector, data); }

    std::vector<FilePlacement> planFiles();
    std::optional<FilePlacement> planFile(const RootFileName& name, ProgramFileSource& source,
                                          std::uint32_t firstCluster);
    std::uint32_t fileClusters() const;
    bool zeroSystemArea();
    bool writeBootSectors();
    bool writeFatHeads();
    bool writeRootSector();
    FormatResult copyFiles();

    SectorWriter& writer_;
    const FormatRequest& request_;
    Clock& clock_;
    const FormatOptions& options_;
    const FatLayout& layout_;
    std::uint32_t base_;
    LocalTime now_;
    std::vector<FilePlacement> files_;  // the program file first, then its configuration
};

// The program file, then its configuration in the clusters after it. The
// configuration goes only with the program; one that cannot be placed is left
// out and the program goes alone.
std::vector<FilePlacement> Build::planFiles() {
    std::vector<FilePlacement> files;
    if (!area() || !request_.placeProgramFile || options_.programFile == nullptr) return files;
    std::optional<FilePlacement> program =
        planFile(kProgramFile, *options_.programFile, firstFileCluster(layout_.type));
    if (!program) return files;
    // Worked out before the program's record is moved away. An empty program takes no clusters, so
    // the configuration then starts at the first file cluster itself.
    const std::uint32_t next = firstFileCluster(layout_.type) + program->clusters;
    files.push_back(std::move(*program));
    if (options_.configFile != nullptr) {
        if (std::optional<FilePlacement> config = planFile(kConfigFile, *options_.configFile, next)) {
            files.push_back(std::move(*config));
        }
    }
    return files;
}

std::optional<FilePlacement> Build::planFile(const RootFileName& name, ProgramFileSource& source,
                                             std::uint32_t firstCluster) {
    const auto info = source.query();
    // The directory entry has a 32-bit size field, so a file of 4 GiB or more is not placed.
    if (!info || info->sizeBytes > 0xFFFFFFFFull) return std::nullopt;

    FilePlacement p;
    p.name = name;
    p.info = *info;
    p.clusters = static_cast<std::uint32_t>(clustersFor(info->sizeBytes, layout_.sectorsPerCluster));
    // An empty file owns no cluster and its entry must say 0, but it still has to open below to be
    // placed.
    p.firstCluster = p.clusters == 0 ? 0 : firstCluster;
    // The chain must lie within the FAT head, and the file within the volume.
    const std::uint32_t headEntries = fatHeadSectors() * kSectorSize / (fat32() ? 4 : 2);
    // On FAT32 the root directory takes one of the data clusters; on FAT16 it lies outside them.
    const std::uint32_t freeClusters = layout_.clusterCount - (fat32() ? 1 : 0);
    const std::uint64_t end = std::uint64_t{firstCluster} + p.clusters;
    // The end is exclusive and, for the configuration, counts the program's clusters too. With 128
    // head sectors a FAT32 head has 128 * 512 / 4 = 16,384 entries, so a chain may end at 16,384
    // but not beyond.
    if (p.clusters > 0 && (end > headEntries || end - firstFileCluster(layout_.type) > freeClusters)) {
        return std::nullopt;
    }
    // Opened before anything is written, so a file that cannot be read
    // leaves no directory entry pointing at stale sectors.
    p.reader = source.open();
    if (!p.reader) return std::nullopt;
    return p;
}

std::uint32_t Build::fileClusters() const {
    std::uint32_t used = 0;
    for (const FilePlacement& file : files_) used += file.clusters;
    return used;
}

bool Build::zeroSystemArea() {
    const std::vector<std::uint8_t> zeros(kChunkBytes, 0);
    const auto& marks = fat32() ? kFat32ZeroMarks : kFat16ZeroMarks;
    std::size_t reached = 0;
    for (std::uint32_t done = 0; done < layout_.zeroSectors;) {
        // The last write is shorter when the count is not a multiple of the chunk, so clearing
        // stops exactly at the planned sector.
        const std::uint32_t count = std::min(kMaxWriteSectors, layout_.zeroSectors - done);
        if (!put(done, std::span(zeros).first(std::size_t{count} * kSectorSize))) return false;
        done += count;
        // Adds the start sector, so a volume starting far into the drive can skip steps: a FAT32
        // one at 0x30000 reports 20 after its first chunk.
        const std::uint64_t p = std::uint64_t{base_} + done;
        std::size_t level = 0;
        while (level < marks.size() && p >= marks[level]) ++level;
        if (level > reached) {
            reached = level;
            progress(static_cast<std::uint32_t>(10 * level));
        }
    }
    return true;
}

bool Build::writeBootSectors() {
    const Sector boot =
        BootSector::fromLayout(layout_, area() ? request_.startSector : 0, get_volume_id(now_)).encode();
    if (!put(0, boot)) return false;
    if (fat32()) {
        // The free count and next-free hint leave out the placed files' clusters.
        const std::uint32_t used = fileClusters();
        // The extra 1 is the root directory's cluster 2, so files begin at 3. With 100,000
        // clusters and 200 used by files, this gives 99,799 free and 203 as the next free one.
        const Sector info = FsInfoSector{layout_.clusterCount - 1 - used, 3 + used}.encode();
        if (!put(1, info) || !put(BootSector::kBackupBootSector, boot) ||
            !put(BootSector::kBackupBootSector + 1, info)) {
            return false;
        }
    }
    // Only FAT32 through the volume binding goes on without this pause.
    if (area() || !fat32()) clock_.sleepMs(kBootWaitMs);
    return true;
}

bool Build::writeFatHeads() {
    // Starts as zeros, so entries not set below mark free clusters. Whole sectors are written, and
    // the rest of each FAT relies on zeroSystemArea.
    std::vector<std::uint8_t> head(std::size_t{fatHeadSectors()} * kSectorSize, 0);
    if (fat32()) {
        put_le32(head, 0, kFat32Media);
        put_le32(head, 4, kFat32EndOfChain);
        put_le32(head, 8, kFat32EndOfChain);  // the root directory: one cluster
    } else {
        put_le16(head, 0, kFat16Media);
        put_le16(head, 2, kFat16EndOfChain);
    }
    for (const FilePlacement& file : files_) writeChain(head, layout_.type, 0, file.firstCluster, file.clusters);
    // Both copies come from the same buffer, so they match, chains included.
    return put(layout_.firstFatSector(), head) && put(layout_.secondFatSector(), head);
}

// Fills the sector from the front without gaps, since a zero first byte ends a FAT directory
// listing. A label and two files need 1 + 3 + 3 = 7 entries, 224 of the 512 bytes; a third file
// would still fit, a sixth would not.
bool Build::writeRootSector() {
    Sector root{};
    std::size_t at = 0;
    if (!request_.label.empty()) {
        const DirEntry label = volumeLabelEntry(request_.label, now_);
        std::copy(label.begin(), label.end(), root.begin());
        at = kDirEntrySize;
    }
    for (const FilePlacement& file : files_) {
        const ProgramFileEntry entry = programFileEntryFor(file.info, file.firstCluster, now_);
        for (const DirEntry& e : rootFileEntries(file.name, entry)) {
            std::copy(e.begin(), e.end(), root.begin() + static_cast<std::ptrdiff_t>(at));
            at += kDirEntrySize;
        }
    }
    return put(layout_.rootDirSector(), root);
}

// Runs last, when chains and directory entries are already on the drive. A failure here therefore
// leaves entries whose data is incomplete, and a failed sector write is also reported as
// ProgramFile.
FormatResult Build::copyFiles() {
    for (FilePlacement& file : files_) {
        // An empty file has first cluster 0, which is no data cluster, so no sector may be derived
        // from it.
        if (file.clusters == 0) continue;
        const bool copied = copyFileData(
            *file.reader, file.info.sizeBytes, layout_.clusterSector(file.firstCluster),
            [this](std::uint32_t sector, std::span<const std::uint8_t> data) { return put(sector, data); });
        if (!copied) return {FormatError::ProgramFile};
    }
    return {};
}

FormatResult Build::run() {
    files_ = planFiles();
    // Has to come before the other writes: it covers the boot sectors, both FATs and the root
    // directory, and would wipe them.
    if (!zeroSystemArea()) return {FormatError::Write};
    progress(kStepZeroed);
    if (!writeBootSectors()) return {FormatError::Write};
    progress(kStepBootWritten);
    if (!writeFatHeads()) return {FormatError::Write};
    progress(kStepFatWritten);
    // Through the volume binding an unlabelled volume keeps its cleared root sector.
    if ((area() || !request_.label.empty() || !files_.empty()) && !writeRootSector()) return {FormatError::Write};
    return copyFiles();
}

}  // namespace

// Checks everything that can give a Layout error before the build starts, so that error means no
// sector was touched. The layout lives in this function because the build only refers to it.
FormatResult buildFatVolume(SectorWriter& writer, const FormatRequest& request, Clock& clock,
                            const FormatOptions& options) {
    const auto layout = planFatLayout(request.type, request.binding, request.areaSectors);
    if (!layout) return {FormatError::Layout};
    // Every sector of the volume must have a 32-bit address after the start offset.
    if (std::uint64_t{request.startSector} + layout->totalSectors > 0x100000000ull) return {FormatError::Layout};
    // The sum above may equal 0x100000000: a volume of 0x10000 sectors starting at 0xFFFF0000 ends
    // on the last address, 0xFFFFFFFF.
    Build build(writer, request, clock, options, *layout);
    return build.run();
}

}  // namespace qv::format
