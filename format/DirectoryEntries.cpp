/*
 * Builds 32-byte root-directory entries in memory: one for a volume label, or a group of three for
 * a file. For a file the short name is padded first, the checksum is taken from the padded bytes,
 * and that one value goes into both long-name entries, tying them to the short entry behind them.
 * The group comes back in on-disk order, so a caller must store it contiguously and in that order.
 */
#include "format/DirectoryEntries.h"

#include <algorithm>

#include "util/Bytes.h"

namespace qv::format {
namespace {

// Short entry.
constexpr std::size_t kNameAt = 0;  // 11 bytes
constexpr std::size_t kAttrAt = 11;
constexpr std::size_t kCreateFineAt = 13;
constexpr std::size_t kCreateTimeAt = 14;   // 2
constexpr std::size_t kCreateDateAt = 16;   // 2
constexpr std::size_t kAccessDateAt = 18;   // 2
constexpr std::size_t kClusterHighAt = 20;  // 2
constexpr std::size_t kWriteTimeAt = 22;    // 2
constexpr std::size_t kWriteDateAt = 24;    // 2
constexpr std::size_t kClusterLowAt = 26;   // 2
constexpr std::size_t kSizeAt = 28;         // 4

// Long-name entry: sequence, characters 1-5, attribute, type, checksum,
// characters 6-11, cluster (always 0), characters 12-13.
constexpr std::size_t kLfnSequenceAt = 0;
constexpr std::size_t kLfnChecksumAt = 13;
// Other fields interrupt the characters, so the offsets follow no single step: character index 4
// sits at 9, index 5 at 14.
constexpr std::array<std::size_t, 13> kLfnCharAt{1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr std::size_t kLfnCharsPerEntry = 13;

constexpr std::uint8_t kAttrVolumeLabel = 0x08;
constexpr std::uint8_t kAttrArchive = 0x20;
constexpr std::uint8_t kAttrLongName = 0x0F;
constexpr std::uint8_t kLastLongEntry = 0x40;
constexpr std::uint8_t kCreateFine = 0x97;

constexpr std::size_t kShortNameBytes = 11;

// One long-name entry holding characters [first, first + 13) of the name; the
// name ends with a 0x0000 unit and the unused slots hold 0xFFFF.
DirEntry longNameEntry(std::string_view name, std::uint8_t sequence, std::size_t first, std::uint8_t checksum) {
    DirEntry e{};
    e[kLfnSequenceAt] = sequence;
    e[kAttrAt] = kAttrLongName;
    e[kLfnChecksumAt] = checksum;
    for (std::size_t i = 0; i < kLfnCharsPerEntry; ++i) {
        const std::size_t index = first + i;
        std::uint16_t unit = 0xFFFF;
        if (index < name.size()) {
            // Widens one byte to one 16-bit unit, which is correct for ASCII names only. The cast
            // keeps a byte of 0x80 or more from being sign-extended.
            unit = static_cast<std::uint8_t>(name[index]);
        } else if (index == name.size()) {
            // For the 20-character program name, the entry starting at 13 holds characters 13-19
            // in slots 0-6, this zero in slot 7 and 0xFFFF in slots 8-12.
            unit = 0x0000;
        }
        put_le16(e, kLfnCharAt[i], unit);
    }
    return e;
}

// A name of 26 characters would fill both entries and leave no slot for the ending zero. This is
// checked at compile time for the two known names; rootFileEntries does not check it.
constexpr bool takesTwoLongEntries(const RootFileName& name) {
    return name.longName.size() > kLfnCharsPerEntry && name.longName.size() < 2 * kLfnCharsPerEntry &&
           name.shortName.size() == kShortNameBytes;
}
static_assert(takesTwoLongEntries(kProgramFile) && takesTwoLongEntries(kConfigFile),
              "each placed file's long name takes exactly two entries");

}  // namespace

std::uint8_t shortNameChecksum(std::span<const std::uint8_t, 11> name) {
    std::uint8_t sum = 0;
    // Rotates the sum right by one bit, then adds the next byte modulo 256. For "DRAV" it goes
    // 0x44, 0x74, 0x7B, then 0xBD + 0x56 = 0x113, kept as 0x13.
    for (std::uint8_t c : name) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + c);
    return sum;
}

DirEntry volumeLabelEntry(std::string_view label, const LocalTime& now) {
    DirEntry e{};
    std::fill_n(e.begin() + kNameAt, kShortNameBytes, std::uint8_t{' '});
    // A longer label is cut at 11 bytes, which also keeps the copy from reaching the attribute
    // byte.
    const std::size_t n = std::min(label.size(), kShortNameBytes);
    std::copy_n(label.begin(), n, e.begin() + kNameAt);
    e[kAttrAt] = kAttrVolumeLabel;
    put_le16(e, kWriteTimeAt, fatTime(now));
    put_le16(e, kWriteDateAt, fatDate(now));
    return e;
}

std::array<DirEntry, kProgramFileEntries> rootFileEntries(const RootFileName& name, const ProgramFileEntry& file) {
    std::array<std::uint8_t, kShortNameBytes> shortName{};
    std::fill(shortName.begin(), shortName.end(), std::uint8_t{' '});
    std::copy_n(name.shortName.begin(), std::min(name.shortName.size(), kShortNameBytes), shortName.begin());
    const std::uint8_t checksum = shortNameChecksum(shortName);

    DirEntry entry{};
    std::copy(shortName.begin(), shortName.end(), entry.begin() + kNameAt);
    entry[kAttrAt] = kAttrArchive;
    entry[kCreateFineAt] = kCreateFine;
    put_le16(entry, kCreateTimeAt, fatTime(file.created));
    put_le16(entry, kCreateDateAt, fatDate(file.created));
    put_le16(entry, kAccessDateAt, fatDate(file.created));
    // The cluster number is stored in two halves: 0x12345 gives 0x0001 here and 0x2345 in the low
    // field.
    put_le16(entry, kClusterHighAt, static_cast<std::uint16_t>(file.firstCluster >> 16));
    put_le16(entry, kWriteTimeAt, fatTime(file.modified));
    put_le16(entry, kWriteDateAt, fatDate(file.modified));
    put_le16(entry, kClusterLowAt, static_cast<std::uint16_t>(file.firstCluster));
    put_le32(entry, kSizeAt, file.sizeBytes);

    // The entry with the end of the name comes first, flagged with 0x40, and the one with its
    // beginning stands next to the short entry.
    return {longNameEntry(name.longName, kLastLongEntry | 2, kLfnCharsPerEntry, checksum),
            longNameEntry(name.longName, 1, 0, checksum), entry};
}

}  // namespace qv::format
