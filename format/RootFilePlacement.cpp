/*
 * Puts the program file, and a configuration file if one is given, into the root directory of a
 * freshly formatted FAT volume. The boot sector, FAT head, root directory and wanted clusters are
 * checked first, and the files are opened before the first write. Then come the file data, the
 * chains in both FATs, the directory entries and, on FAT32, the free-space record. This order
 * matters: until the directory sector is written no entry points at the new clusters, so a failed
 * copy leaves no half-written file in view.
 */
#include "format/RootFilePlacement.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "format/BootSector.h"
#include "format/DirectoryEntries.h"
#include "format/FatLayout.h"
#include "format/FilePlacement.h"
#include "format/SectorWriter.h"
#include "util/Bytes.h"

namespace qv::format {
namespace {

constexpr std::size_t kAttributeAt = 11;  // directory entry: attribute byte
constexpr std::uint8_t kAttributeLabel = 0x08;
constexpr std::uint32_t kFsInfoBackupSector = BootSector::kBackupBootSector + 1;
// The value FSInfo uses for a free count that is not known.
constexpr std::uint32_t kUnknownCount = 0xFFFFFFFF;

// The geometry of the volume as its boot sector declares it.
struct Volume {
    FatType type = FatType::Fat32;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t firstFatSector = 0;
    std::uint32_t fatSectors = 0;
    std::uint32_t rootDirSector = 0;    // FAT16: the fixed root directory
    std::uint32_t firstDataSector = 0;  // cluster 2, the FAT32 root directory
    std::uint32_t clusterCount = 0;

    bool fat32() const { return type == FatType::Fat32; }
    std::uint32_t secondFatSector() const { return firstFatSector + fatSectors; }
    std::uint32_t rootSector() const { return fat32() ? firstDataSector : rootDirSector; }
    // Cluster numbers start at 2, and a lower one would wrap. With data from sector 100 and 2
    // sectors per cluster, cluster 5 starts at sector 106.
    std::uint32_t clusterSector(std::uint32_t cluster) const {
        return firstDataSector + (cluster - 2) * sectorsPerCluster;
    }
};

// Derives the geometry from a decoded boot sector, or gives nullopt when its numbers do not fit
// together or do not fit the unit. The later sector arithmetic relies on these checks and does not
// repeat them.
std::optional<Volume> volumeOf(const BootSector& boot, std::uint64_t unitSectors) {
    const std::uint32_t spc = boot.sectorsPerCluster;
    if (spc == 0 || (spc & (spc - 1)) != 0) return std::nullopt;
    const bool fat32 = boot.type == FatType::Fat32;
    // Eight reserved sectors on FAT32 keep the FSInfo sector and the backups at 6 and 7 clear of
    // the first FAT.
    if (boot.reservedSectors < (fat32 ? kMinReservedSectors : 1) || boot.fatSectors == 0) return std::nullopt;
    const std::uint64_t rootSectors = fat32 ? 0 : kFat16RootSectors;
    // Summed in 64 bits, so that large declared sizes cannot wrap and pass the comparison below,
    // which also demands room for at least one data cluster.
    const std::uint64_t firstData = boot.reservedSectors + std::uint64_t{kFatCopies} * boot.fatSectors + rootSectors;
    if (boot.totalSectors > unitSectors || firstData + spc > boot.totalSectors) return std::nullopt;

    Volume v;
    v.type = boot.type;
    v.sectorsPerCluster = spc;
    v.firstFatSector = boot.reservedSectors;
    v.fatSectors = boot.fatSectors;
    v.rootDirSector = static_cast<std::uint32_t>(firstData - rootSectors);
    v.firstDataSector = static_cast<std::uint32_t>(firstData);
    v.clusterCount = static_cast<std::uint32_t>((boot.totalSectors - firstData) / spc);
    // Each FAT must have an entry for every cluster.
    const std::uint64_t entries = std::uint64_t{boot.fatSectors} * kSectorSize / fatEntryBytes(boot.type);
    // Entries 0 and 1 belong to no cluster, hence the 2. One 512-byte FAT16 sector has 256 entries
    // and so serves at most 254 clusters.
    if (entries < std::uint64_t{v.clusterCount} + 2) return std::nullopt;
    return v;
}

// A file to place: its name, its source and, once inspected, its clusters.
struct RootFile {
    RootFileName name;
    ProgramFileSource* source = nullptr;
    ProgramFileInfo info;
    // Stays 0 for an empty file, which owns no cluster.
    std::uint32_t firstCluster = 0;
    std::uint32_t clusters = 0;
    std::unique_ptr<ProgramFileReader> reader;
};

// One placement: every check first, then the writes.
class Placement {
public:
    Placement(BlockDevice& device, ProgramFileSource& file, ProgramFileSource* config, const LocalTime& now)
        : device_(device), program_(file), config_(config), now_(now) {}

    PlaceResult run();

private:
    PlaceResult inspect();
    PlaceResult checkFatHead();
    PlaceResult checkRoot();
    PlaceResult checkFreeClusters();
    // The file's size and clusters from first on; false when it cannot be queried.
    bool plan(RootFile& file, std::uint32_t first) const;
    PlaceResult copyData();
    bool writeChains();
    bool writeEntries();
    bool writeFsInfo();

    // Reads or writes count sectors from lba on, in calls of at most 128 sectors.
    bool read(std::uint32_t lba, std::uint32_t count, std::vector<std::uint8_t>& out);
    bool write(std::uint32_t lba, std::span<const std::uint8_t> data);

    // The FAT sectors that hold the files' chains, as [first, end).
    std::uint32_t chainFirstSector() const { return firstCluster_ * fatEntryBytes(volume_.type) / kSectorSize; }
    // Rounds up to take in a partly used last sector. On FAT32, 125 clusters from 3 end at byte
    // 512 and need one sector, while 126 end at byte 516 and need two.
    std::uint32_t chainEndSector() const {
        const std::uint64_t endByte = (std::uint64_t{firstCluster_} + clusters_) * fatEntryBytes(volume_.type);
        return static_cast<std::uint32_t>((endByte + kSectorSize - 1) / kSectorSize);
    }

    BlockDevice& device_;
    ProgramFileSource& program_;
    ProgramFileSource* config_;
    LocalTime now_;
    Volume volume_;
    std::vector<RootFile> files_;     // the program, then its configuration
    std::uint32_t firstCluster_ = 0;  // of the files' clusters, which follow one another
    std::uint32_t clusters_ = 0;      // of all files
    std::vector<std::uint8_t> root_;  // the first root-directory sector
    std::size_t freeSlot_ = 0;        // where the files' entries go in it
    std::optional<FsInfoSector> fsInfo_;
};

bool Placement::read(std::uint32_t lba, std::uint32_t count, std::vector<std::uint8_t>& out) {
    // Callers rely on the buffer being exactly count sectors long afterwards, since they take the
    // table's extent from its size.
    out.assign(std::size_t{count} * kSectorSize, 0);
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min(kMaxWriteSectors, count - done);
        if (!device_.readBlocks(
                lba + done, std::span(out).subspan(std::size_t{done} * kSectorSize, std::size_t{n} * kSectorSize))) {
            return false;
        }
        done += n;
    }
    return true;
}

bool Placement::write(std::uint32_t lba, std::span<const std::uint8_t> data) {
    // The data must be whole sectors, as the division drops a remainder.
    const auto count = static_cast<std::uint32_t>(data.size() / kSectorSize);
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min(kMaxWriteSectors, count - done);
        if (!device_.writeBlocks(lba + done,
                                 data.subspan(std::size_t{done} * kSectorSize, std::size_t{n} * kSectorSize))) {
            return false;
        }
        done += n;
    }
    return true;
}

PlaceResult Placement::inspect() {
    const std::optional<std::uint64_t> unitSectors = device_.blockCount();
    if (!unitSectors) return {PlaceError::Read};
    if (*unitSectors == 0) return {PlaceError::NotOurVolume};  // not even a boot sector
    std::vector<std::uint8_t> sector;
    if (!read(0, 1, sector)) return {PlaceError::Read};
    const std::optional<BootSector> boot = BootSector::decode(sector);
    if (!boot) return {PlaceError::NotOurVolume};
    const std::optional<Volume> volume = volumeOf(*boot, *unitSectors);
    if (!volume) return {PlaceError::NotOurVolume};
    volume_ = *volume;

    if (volume_.fat32()) {
        if (!read(BootSector::kFsInfoSector, 1, sector)) return {PlaceError::Read};
        fsInfo_ = FsInfoSector::decode(sector);
        if (!fsInfo_) return {PlaceError::NotOurVolume};
    }
    if (const PlaceResult r = checkFatHead(); !r) return r;
    if (const PlaceResult r = checkRoot(); !r) return r;

    RootFile program;
    program.name = kProgramFile;
    program.source = &program_;
    const std::uint32_t first = firstFileCluster(volume_.type);
    // The program must be queryable, but a configuration that is not is left out below without an
    // error.
    if (!plan(program, first)) return {PlaceError::ProgramFile};
    std::uint64_t end = std::uint64_t{first} + program.clusters;
    files_.push_back(std::move(program));
    if (config_ != nullptr) {
        RootFile config;
        config.name = kConfigFile;
        config.source = config_;
        // The configuration starts at the cluster right after the program's, which lets one range
        // describe both files.
        if (plan(config, static_cast<std::uint32_t>(end))) {
            end += config.clusters;
            files_.push_back(std::move(config));
        }
    }
    // Clusters run from 2 to clusterCount + 1. With 100 clusters on FAT32 the files start at 3, so
    // 99 clusters end at 102 and fit, while 100 give NoRoom. A configuration that was queried
    // counts here too, so it can make the whole placement fail.
    if (end > first && end > std::uint64_t{volume_.clusterCount} + 2) return {PlaceError::NoRoom};
    clusters_ = static_cast<std::uint32_t>(end - first);
    firstCluster_ = clusters_ == 0 ? 0 : first;
    return checkFreeClusters();
}

bool Placement::plan(RootFile& file, std::uint32_t first) const {
    const std::optional<ProgramFileInfo> info = file.source->query();
    // A directory entry has 32 bits for the size, so anything larger cannot be recorded.
    if (!info || info->sizeBytes > 0xFFFFFFFFull) return false;
    file.info = *info;
    const std::uint64_t clusters = clustersFor(file.info.sizeBytes, volume_.sectorsPerCluster);
    // One more than the volume has keeps the number within 32 bits and still fails the room check
    // in inspect: with 100 clusters it is 101, which ends past the limit of 102 from either first
    // cluster.
    if (clusters > volume_.clusterCount) {
        file.clusters = volume_.clusterCount + 1;  // more than there is room for
    } else {
        file.clusters = static_cast<std::uint32_t>(clusters);
    }
    file.firstCluster = file.clusters == 0 ? 0 : first;
    return true;
}

// The first FAT entries of a fresh volume: the media entry, the end-of-chain
// entry and, on FAT32, the root directory's single cluster.
PlaceResult Placement::checkFatHead() {
    std::vector<std::uint8_t> head;
    if (!read(volume_.firstFatSector, 1, head)) return {PlaceError::Read};
    // The top four bits of a FAT32 entry are reserved and not part of its value, so they are
    // masked off. FAT16 entries use all their bits.
    const bool fresh = volume_.fat32() ? (get_le32(head, 0) & 0x0FFFFFFF) == kFat32Media &&
                                             (get_le32(head, 4) & 0x0FFFFFFF) == kFat32EndOfChain &&
                                             (get_le32(head, 8) & 0x0FFFFFFF) == kFat32EndOfChain
                                       : get_le16(head, 0) == kFat16Media && get_le16(head, 2) == kFat16EndOfChain;
    return fresh ? PlaceResult{} : PlaceResult{PlaceError::NotOurVolume};
}

// The root folder may hold the volume label and nothing else.
PlaceResult Placement::checkRoot() {
    if (!read(volume_.rootSector(), 1, root_)) return {PlaceError::Read};
    // A label counts only in the first slot, and the files' entries then start in the second. A
    // first byte of 0 marks an unused slot and 0xE5 a deleted one. A deleted entry therefore
    // leaves freeSlot_ at 0, and its own nonzero bytes fail the test below.
    freeSlot_ = root_[kAttributeAt] == kAttributeLabel && root_[0] != 0 && root_[0] != 0xE5 ? kDirEntrySize : 0;
    const bool empty = std::all_of(root_.begin() + static_cast<std::ptrdiff_t>(freeSlot_), root_.end(),
                                   [](std::uint8_t b) { return b == 0; });
    return empty ? PlaceResult{} : PlaceResult{PlaceError::NotOurVolume};
}

// Every cluster the file will take must be free in the first FAT.
PlaceResult Placement::checkFreeClusters() {
    if (clusters_ == 0) return {};
    const std::uint32_t entryBytes = fatEntryBytes(volume_.type);
    const std::uint64_t firstByte = std::uint64_t{firstCluster_} * entryBytes;
    const std::uint64_t endByte = firstByte + std::uint64_t{clusters_} * entryBytes;
    std::vector<std::uint8_t> table;
    for (std::uint32_t s = chainFirstSector(); s < chainEndSector(); s += kMaxWriteSectors) {
        const std::uint32_t n = std::min(kMaxWriteSectors, chainEndSector() - s);
        if (!read(volume_.firstFatSector + s, n, table)) return {PlaceError::Read};
        const std::uint64_t base = std::uint64_t{s} * kSectorSize;
        // Limits the test to the files' own entries, as offsets into this part of the FAT. For
        // 20000 FAT32 clusters from 3 the entries cover bytes 12 to 80012. The first pass tests
        // from 12 to its end at 65536, the second from 0 to 14476.
        const std::uint64_t from = std::max(firstByte, base) - base;
        const std::uint64_t to = std::min(endByte, base + table.size()) - base;
        if (!std::all_of(table.begin() + static_cast<std::ptrdiff_t>(from),
                         table.begin() + static_cast<std::ptrdiff_t>(to), [](std::uint8_t b) { return b == 0; })) {
            return {PlaceError::NotOurVolume};
        }
    }
    return {};
}

bool Placement::writeChains() {
    const std::uint32_t entriesPerSector = kSectorSize / fatEntryBytes(volume_.type);
    std::vector<std::uint8_t> table;
    for (std::uint32_t s = chainFirstSector(); s < chainEndSector(); s += kMaxWriteSectors) {
        const std::uint32_t n = std::min(kMaxWriteSectors, chainEndSector() - s);
        // Read before it is changed because the first sector also holds the media entry and, on
        // FAT32, the root directory's entry, which must survive.
        if (!read(volume_.firstFatSector + s, n, table)) return false;
        for (const RootFile& file : files_) {
            // Each file gets a chain of its own, and writeChain skips the parts outside this
            // table. For FAT32 the pass at sector 128 starts with the entry of cluster 16384.
            writeChain(table, volume_.type, s * entriesPerSector, file.firstCluster, file.clusters);
        }
        // The second FAT receives the sectors built from the first, so both copies agree here
        // whatever the second held before.
        if (!write(volume_.firstFatSector + s, table) || !write(volume_.secondFatSector() + s, table)) return false;
    }
    return true;
}

bool Placement::writeEntries() {
    // Starts behind the label, if there is one, and keeps it, since root_ still holds the sector
    // as checkRoot read it. A file may take several entries. All of them must fit in this one
    // sector, the only one held and written.
    std::size_t at = freeSlot_;
    for (const RootFile& file : files_) {
        for (const DirEntry& e : rootFileEntries(file.name, programFileEntryFor(file.info, file.firstCluster, now_))) {
            std::copy(e.begin(), e.end(), root_.begin() + static_cast<std::ptrdiff_t>(at));
            at += kDirEntrySize;
        }
    }
    return write(volume_.rootSector(), root_);
}

// The free count drops by the files' clusters and the next-free hint moves past them.
bool Placement::writeFsInfo() {
    // fsInfo_ is filled only for FAT32, so this must not be called for FAT16.
    FsInfoSector info = *fsInfo_;
    if (info.freeClusters != kUnknownCount) {
        // A recorded count lower than the clusters just used cannot be right, so it becomes
        // unknown instead of wrapping: 1000 less 10 gives 990, but 5 less 10 gives kUnknownCount.
        info.freeClusters = info.freeClusters >= clusters_ ? info.freeClusters - clusters_ : kUnknownCount;
    }
    info.nextFreeCluster = firstFileCluster(volume_.type) + clusters_;
    if (!write(BootSector::kFsInfoSector, info.encode())) return false;
    // The backup copy follows when it is there.
    std::vector<std::uint8_t> backup;
    // A backup that cannot be read or decoded is passed over, but a failed write to a valid one is
    // an error. It receives the main copy's new values, not an update of its own.
    if (read(kFsInfoBackupSector, 1, backup) && FsInfoSector::decode(backup)) {
        return write(kFsInfoBackupSector, info.encode());
    }
    return true;
}

PlaceResult Placement::copyData() {
    for (RootFile& file : files_) {
        // An empty file has first cluster 0, for which clusterSector would wrap.
        if (file.clusters == 0) continue;
        bool writeFailed = false;
        const bool copied = copyFileData(*file.reader, file.info.sizeBytes, volume_.clusterSector(file.firstCluster),
                                         [&](std::uint32_t sector, std::span<const std::uint8_t> data) {
                                             // Remembers which side failed, because copyFileData
                                             // returns false both for a bad source and for a
                                             // failed write.
                                             writeFailed = !write(sector, data);
                                             return !writeFailed;
                                         });
        if (!copied) return {writeFailed ? PlaceError::Write : PlaceError::ProgramFile};
    }
    return {};
}

PlaceResult Placement::run() {
    if (const PlaceResult r = inspect(); !r) return r;
    // Opened before anything is written, so a file that cannot be read leaves the volume as it was.
    files_.front().reader = files_.front().source->open();
    if (!files_.front().reader) return {PlaceError::ProgramFile};
    if (files_.size() > 1) {
        files_.back().reader = files_.back().source->open();
        if (!files_.back().reader) {
            // The program goes alone.
            clusters_ -= files_.back().clusters;
            files_.pop_back();
            if (clusters_ == 0) firstCluster_ = 0;
        }
    }

    // With only empty files there is no data and no chain to write, and the FAT sector range would
    // be meaningless. The directory entries are still written.
    if (clusters_ > 0) {
        if (const PlaceResult r = copyData(); !r) return r;
        if (!writeChains()) return {PlaceError::Write};
    }
    if (!writeEntries()) return {PlaceError::Write};
    if (volume_.fat32() && !writeFsInfo()) return {PlaceError::Write};
    return {};
}

}  // namespace

// The only entry point; config may be null, and then the program is placed alone. Both sources and
// the device are held by reference or pointer for the length of this call.
PlaceResult placeProgramFileInRoot(BlockDevice& device, ProgramFileSource& file, const LocalTime& now,
                                   ProgramFileSource* config) {
    Placement placement(device, file, config, now);
    return placement.run();
}

}  // namespace qv::format
