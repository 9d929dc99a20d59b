/*
 * Turns the volume-specific fields of a boot sector into 512 bytes and back, and does the same for
 * the FAT32 FSInfo sector. A record is filled from a planned layout; encoding then starts from a
 * zeroed sector, writes the fields both types share and branches on the type for the rest,
 * including the loader code. Decoding works as a filter: it turns a sector away on size, marks or
 * fixed values before it trusts the type to choose field positions. Fields handled in both
 * directions use the same offset constants, so moving one changes what is written and what is
 * accepted together.
 */
#include "format/BootSector.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "format/BootCode.h"
#include "util/Bytes.h"

namespace qv::format {
namespace {

// Offsets shared by both boot sectors.
constexpr std::size_t kJump = 0;               // 3 bytes
constexpr std::size_t kOemName = 3;            // 8 bytes
constexpr std::size_t kBytesPerSectorAt = 11;  // 2
constexpr std::size_t kSectorsPerClusterAt = 13;
constexpr std::size_t kReservedAt = 14;  // 2
constexpr std::size_t kFatCountAt = 16;
constexpr std::size_t kRootEntriesAt = 17;  // 2
constexpr std::size_t kTotal16At = 19;      // 2
constexpr std::size_t kMediaAt = 21;
constexpr std::size_t kFatSize16At = 22;        // 2
constexpr std::size_t kSectorsPerTrackAt = 24;  // 2
constexpr std::size_t kHeadsAt = 26;            // 2
constexpr std::size_t kHiddenAt = 28;           // 4
constexpr std::size_t kTotal32At = 32;          // 4
constexpr std::size_t kBootSignatureAt = 510;   // 55 AA

// FAT32 extension.
constexpr std::size_t kFat32FatSizeAt = 36;      // 4
constexpr std::size_t kFat32FlagsAt = 40;        // 2
constexpr std::size_t kFat32VersionAt = 42;      // 2
constexpr std::size_t kFat32RootClusterAt = 44;  // 4
constexpr std::size_t kFat32FsInfoAt = 48;       // 2
constexpr std::size_t kFat32BackupAt = 50;       // 2
constexpr std::size_t kFat32ExtendedAt = 64;     // drive number, reserved, signature, id, label, fs name
constexpr std::size_t kFat32LoaderAt = 90;

// FAT16 extension.
constexpr std::size_t kFat16ExtendedAt = 36;
constexpr std::size_t kFat16LoaderAt = 62;

// Within the extended block: drive 0, reserved 1, signature 2, id 3-6, label 7-17, name 18-25.
constexpr std::size_t kExtDrive = 0;
// Offsets count from the start of the extended block, so the signature lies at 64 + 2 = 66 on
// FAT32 and at 36 + 2 = 38 on FAT16.
constexpr std::size_t kExtSignature = 2;
constexpr std::size_t kExtVolumeId = 3;
constexpr std::size_t kExtLabel = 7;
constexpr std::size_t kExtFsName = 18;

// Each loader must end where the 55 AA mark begins: 90 + 420 = 510 and 62 + 448 = 510. A longer
// one would run into the mark.
static_assert(kFat32LoaderAt + kFat32LoaderBytes == kBootSignatureAt, "the FAT32 loader fills bytes 90-509");
static_assert(kFat16LoaderAt + kFat16LoaderBytes == kBootSignatureAt, "the FAT16 loader fills bytes 62-509");
static_assert(kFat32ExtendedAt + kExtFsName + 8 == kFat32LoaderAt, "the FAT32 extended block ends at the loader");
static_assert(kFat16ExtendedAt + kExtFsName + 8 == kFat16LoaderAt, "the FAT16 extended block ends at the loader");
static_assert(std::tuple_size_v<Sector> == 512);

// putText adds no padding, so these texts carry their own trailing spaces and fill their fields
// exactly: 8, 11, 8 and 8 bytes.
constexpr std::string_view kOem = "MSDOS5.0";
constexpr std::string_view kNoName = "NO NAME    ";
constexpr std::string_view kFat32Name = "FAT32   ";
constexpr std::string_view kFat16Name = "FAT16   ";

// FSInfo offsets.
constexpr std::size_t kFsLeadAt = 0;
constexpr std::size_t kFsStructAt = 484;
constexpr std::size_t kFsFreeAt = 488;
constexpr std::size_t kFsNextAt = 492;
constexpr std::size_t kFsTrailAt = 508;

// Copies without a terminator or a bounds check; the offset plus the text's length must stay
// within the sector.
void putText(Sector& s, std::size_t at, std::string_view text) { std::memcpy(s.data() + at, text.data(), text.size()); }

// Does no bounds check either: decode calls it only after making sure of 512 bytes.
bool hasText(std::span<const std::uint8_t> b, std::size_t at, std::string_view text) {
    return std::equal(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char c, std::uint8_t x) { return static_cast<std::uint8_t>(c) == x; });
}

}  // namespace

// The casts drop high bits silently, so the layout's numbers must already fit the narrower fields.
// Sectors per cluster do, as the planner picks 128 at most.
BootSector BootSector::fromLayout(const FatLayout& layout, std::uint32_t hiddenSectors, std::uint32_t volumeId) {
    BootSector b;
    b.type = layout.type;
    b.sectorsPerCluster = static_cast<std::uint8_t>(layout.sectorsPerCluster);
    b.reservedSectors = static_cast<std::uint16_t>(layout.reservedSectors);
    // FAT16 ignores the caller's value. encode leaves that field zero for FAT16 and decode does
    // not read it, so a record survives the round trip unchanged.
    b.hiddenSectors = layout.type == FatType::Fat32 ? hiddenSectors : 0;
    b.totalSectors = layout.totalSectors;
    b.fatSectors = layout.fatSectors;
    b.volumeId = volumeId;
    return b;
}

Sector BootSector::encode() const {
    // Zero-filled, so a field not written below reads as 0: the 32-bit total on FAT16, or the root
    // entry count, 16-bit total and 16-bit FAT size on FAT32.
    Sector s{};
    const bool fat32 = type == FatType::Fat32;
    s[kJump] = 0xEB;
    s[kJump + 1] = fat32 ? 0x5A : 0x3C;
    s[kJump + 2] = 0x90;
    putText(s, kOemName, kOem);
    put_le16(s, kBytesPerSectorAt, kBytesPerSector);
    s[kSectorsPerClusterAt] = sectorsPerCluster;
    put_le16(s, kReservedAt, reservedSectors);
    s[kFatCountAt] = kFatCopies;
    s[kMediaAt] = kMedia;
    put_le16(s, kSectorsPerTrackAt, kSectorsPerTrack);
    put_le16(s, kHeadsAt, kHeads);

    // Drive number, volume ID, label and name form the same block in both types. Only its start
    // differs, so the code after the branch writes it once through this offset.
    std::size_t ext = kFat16ExtendedAt;
    if (fat32) {
        put_le32(s, kHiddenAt, hiddenSectors);
        put_le32(s, kTotal32At, totalSectors);
        put_le32(s, kFat32FatSizeAt, fatSectors);
        put_le16(s, kFat32FlagsAt, 0);
        put_le16(s, kFat32VersionAt, 0);
        put_le32(s, kFat32RootClusterAt, kRootCluster);
        put_le16(s, kFat32FsInfoAt, kFsInfoSector);
        put_le16(s, kFat32BackupAt, kBackupBootSector);
        ext = kFat32ExtendedAt;
        const auto loader = fat32Loader();
        std::copy(loader.begin(), loader.end(), s.begin() + kFat32LoaderAt);
    } else {
        put_le16(s, kRootEntriesAt, kFat16RootEntries);
        // Caps instead of wrapping: a total of 70,000 is stored as 65,535, where a bare cast would
        // give 4,464.
        put_le16(s, kTotal16At, static_cast<std::uint16_t>(std::min<std::uint32_t>(totalSectors, 0xFFFF)));
        put_le16(s, kFatSize16At, static_cast<std::uint16_t>(fatSectors));
        const auto loader = fat16Loader();
        std::copy(loader.begin(), loader.end(), s.begin() + kFat16LoaderAt);
    }
    s[ext + kExtDrive] = kDriveNumber;
    s[ext + kExtSignature] = kExtendedSignature;
    put_le32(s, ext + kExtVolumeId, volumeId);
    // The boot sector carries this fixed text even for a labelled volume; the requested label goes
    // into the root directory's label entry.
    putText(s, ext + kExtLabel, kNoName);
    putText(s, ext + kExtFsName, fat32 ? kFat32Name : kFat16Name);
    s[kBootSignatureAt] = 0x55;
    s[kBootSignatureAt + 1] = 0xAA;
    return s;
}

std::optional<BootSector> BootSector::decode(std::span<const std::uint8_t> b) {
    // Must come first, since the checks after it read up to byte 511 without testing the length.
    if (b.size() < kSectorSize) return std::nullopt;
    if (b[kBootSignatureAt] != 0x55 || b[kBootSignatureAt + 1] != 0xAA || b[kJump] != 0xEB) return std::nullopt;
    if (get_le16(b, kBytesPerSectorAt) != kBytesPerSector || b[kFatCountAt] != kFatCopies) return std::nullopt;
    BootSector out;
    out.sectorsPerCluster = b[kSectorsPerClusterAt];
    out.reservedSectors = get_le16(b, kReservedAt);
    std::size_t ext = 0;
    // The jump byte and the file-system name must agree. 0x5A together with the FAT16 name matches
    // neither branch and gives nullopt.
    if (b[kJump + 1] == 0x5A && hasText(b, kFat32ExtendedAt + kExtFsName, kFat32Name)) {
        out.type = FatType::Fat32;
        out.hiddenSectors = get_le32(b, kHiddenAt);
        out.totalSectors = get_le32(b, kTotal32At);
        out.fatSectors = get_le32(b, kFat32FatSizeAt);
        ext = kFat32ExtendedAt;
    } else if (b[kJump + 1] == 0x3C && hasText(b, kFat16ExtendedAt + kExtFsName, kFat16Name)) {
        out.type = FatType::Fat16;
        out.totalSectors = get_le16(b, kTotal16At);
        out.fatSectors = get_le16(b, kFatSize16At);
        ext = kFat16ExtendedAt;
    } else {
        return std::nullopt;
    }
    // Can be checked only now, because its position depends on the type found above.
    if (b[ext + kExtSignature] != kExtendedSignature) return std::nullopt;
    out.volumeId = get_le32(b, ext + kExtVolumeId);
    return out;
}

Sector FsInfoSector::encode() const {
    Sector s{};
    put_le32(s, kFsLeadAt, kLeadSignature);
    put_le32(s, kFsStructAt, kStructSignature);
    put_le32(s, kFsFreeAt, freeClusters);
    put_le32(s, kFsNextAt, nextFreeCluster);
    // Little-endian, 0xAA550000 becomes the bytes 00 00 55 AA, which puts 55 AA at 510 and 511 as
    // in the boot sector.
    put_le32(s, kFsTrailAt, kTrailSignature);
    return s;
}

// Only the size and the three signatures decide. The two counts are returned as stored, with no
// comparison against the size of a volume.
std::optional<FsInfoSector> FsInfoSector::decode(std::span<const std::uint8_t> b) {
    if (b.size() < kSectorSize) return std::nullopt;
    if (get_le32(b, kFsLeadAt) != kLeadSignature || get_le32(b, kFsStructAt) != kStructSignature ||
        get_le32(b, kFsTrailAt) != kTrailSignature) {
        return std::nullopt;
    }
    return FsInfoSector{get_le32(b, kFsFreeAt), get_le32(b, kFsNextAt)};
}

}  // namespace qv::format
