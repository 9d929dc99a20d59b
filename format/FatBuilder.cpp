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
constexpr std::array<std::uint32_t, 4> kFat32ZeroMarks{0x10000, 0x20000, 0x40000, 0x60000};
constexpr std::array<std::uint32_t, 4> kFat16ZeroMarks{0x8000, 0x10000, 0x20000, 0x400000};

// The program file as it will be placed: its clusters and an open reader.
struct FilePlacement {
    ProgramFileInfo info;
    std::uint32_t firstCluster = 0;
    std::uint32_t clusters = 0;
    std::unique_ptr<ProgramFileReader> reader;
};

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
    std::uint32_t fatHeadSectors() const { return area() ? std::min(kMaxWriteSectors, layout_.fatSectors) : 1; }
    void progress(std::uint32_t step) const {
        if (area() && options_.progress) options_.progress(step, kBuildProgressSteps);
    }
    bool put(std::uint32_t sector, std::span<const std::uint8_t> data) { return writer_.write(base_ + sector, data); }

    std::optional<FilePlacement> planProgramFile();
    bool zeroSystemArea();
    bool writeBootSectors();
    bool writeFatHeads();
    bool writeRootSector();
    FormatResult copyProgramFile();

    SectorWriter& writer_;
    const FormatRequest& request_;
    Clock& clock_;
    const FormatOptions& options_;
    const FatLayout& layout_;
    std::uint32_t base_;
    LocalTime now_;
    std::optional<FilePlacement> file_;
};

std::optional<FilePlacement> Build::planProgramFile() {
    if (!area() || !request_.placeProgramFile || options_.programFile == nullptr) return std::nullopt;
    const auto info = options_.programFile->query();
    if (!info || info->sizeBytes > 0xFFFFFFFFull) return std::nullopt;

    FilePlacement p;
    p.info = *info;
    p.clusters = static_cast<std::uint32_t>(clustersFor(info->sizeBytes, layout_.sectorsPerCluster));
    p.firstCluster = p.clusters == 0 ? 0 : firstFileCluster(layout_.type);
    // The chain must lie within the FAT head, and the file within the volume.
    const std::uint32_t headEntries = fatHeadSectors() * kSectorSize / (fat32() ? 4 : 2);
    const std::uint32_t freeClusters = layout_.clusterCount - (fat32() ? 1 : 0);
    if (p.clusters > 0 && (p.firstCluster + p.clusters > headEntries || p.clusters > freeClusters)) {
        return std::nullopt;
    }
    // Opened before anything is written, so a file that cannot be read
    // leaves no directory entry pointing at stale sectors.
    p.reader = options_.programFile->open();
    if (!p.reader) return std::nullopt;
    return p;
}

bool Build::zeroSystemArea() {
    const std::vector<std::uint8_t> zeros(kChunkBytes, 0);
    const auto& marks = fat32() ? kFat32ZeroMarks : kFat16ZeroMarks;
    std::size_t reached = 0;
    for (std::uint32_t done = 0; done < layout_.zeroSectors;) {
        const std::uint32_t count = std::min(kMaxWriteSectors, layout_.zeroSectors - done);
        if (!put(done, std::span(zeros).first(std::size_t{count} * kSectorSize))) return false;
        done += count;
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
        // The free count and next-free hint leave out the program file's clusters.
        const std::uint32_t used = file_ ? file_->clusters : 0;
        const Sector info = FsInfoSector{layout_.clusterCount - 1 - used, 3 + used}.encode();
        if (!put(1, info) || !put(BootSector::kBackupBootSector, boot) ||
            !put(BootSector::kBackupBootSector + 1, info)) {
            return false;
        }
    }
    if (area() || !fat32()) clock_.sleepMs(kBootWaitMs);
    return true;
}

bool Build::writeFatHeads() {
    std::vector<std::uint8_t> head(std::size_t{fatHeadSectors()} * kSectorSize, 0);
    if (fat32()) {
        put_le32(head, 0, kFat32Media);
        put_le32(head, 4, kFat32EndOfChain);
        put_le32(head, 8, kFat32EndOfChain);  // the root directory: one cluster
    } else {
        put_le16(head, 0, kFat16Media);
        put_le16(head, 2, kFat16EndOfChain);
    }
    if (file_) writeChain(head, layout_.type, 0, file_->firstCluster, file_->clusters);
    return put(layout_.firstFatSector(), head) && put(layout_.secondFatSector(), head);
}

bool Build::writeRootSector() {
    Sector root{};
    std::size_t at = 0;
    if (!request_.label.empty()) {
        const DirEntry label = volumeLabelEntry(request_.label, now_);
        std::copy(label.begin(), label.end(), root.begin());
        at = kDirEntrySize;
    }
    if (file_) {
        const ProgramFileEntry entry = programFileEntryFor(file_->info, file_->firstCluster, now_);
        for (const DirEntry& e : programFileEntries(entry)) {
            std::copy(e.begin(), e.end(), root.begin() + static_cast<std::ptrdiff_t>(at));
            at += kDirEntrySize;
        }
    }
    return put(layout_.rootDirSector(), root);
}

FormatResult Build::copyProgramFile() {
    const bool copied =
        copyFileData(*file_->reader, file_->info.sizeBytes, layout_.clusterSector(file_->firstCluster),
                     [this](std::uint32_t sector, std::span<const std::uint8_t> data) { return put(sector, data); });
    return copied ? FormatResult{} : FormatResult{FormatError::ProgramFile};
}

FormatResult Build::run() {
    file_ = planProgramFile();
    if (!zeroSystemArea()) return {FormatError::Write};
    progress(kStepZeroed);
    if (!writeBootSectors()) return {FormatError::Write};
    progress(kStepBootWritten);
    if (!writeFatHeads()) return {FormatError::Write};
    progress(kStepFatWritten);
    // Through the volume binding an unlabelled volume keeps its cleared root sector.
    if ((area() || !request_.label.empty() || file_) && !writeRootSector()) return {FormatError::Write};
    if (file_ && file_->clusters > 0) return copyProgramFile();
    return {};
}

}  // namespace

FormatResult buildFatVolume(SectorWriter& writer, const FormatRequest& request, Clock& clock,
                            const FormatOptions& options) {
    const auto layout = planFatLayout(request.type, request.binding, request.areaSectors);
    if (!layout) return {FormatError::Layout};
    // Every sector of the volume must have a 32-bit address after the start offset.
    if (std::uint64_t{request.startSector} + layout->totalSectors > 0x100000000ull) return {FormatError::Layout};
    Build build(writer, request, clock, options, *layout);
    return build.run();
}

}  // namespace qv::format
