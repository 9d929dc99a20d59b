/*
 * Checks the byte layout of the FAT records the format code produces: packed times and dates, the
 * volume ID, directory entries, boot sectors and the FSInfo sector. The tests build a record from
 * fixed input and compare single bytes or little-endian fields at their fixed offsets with literal
 * values, so a field that moves or changes width fails at its own line. Boot and FSInfo sectors
 * are also decoded again, and damaged or empty sectors must be refused. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/BootCode.h"
#include "format/BootSector.h"
#include "format/DirectoryEntries.h"
#include "format/LocalTime.h"
#include "util/Bytes.h"

namespace qv::format {
namespace {

// The range [at, at + n) must lie inside the span, since nothing checks it. The length is explicit
// because on-disk text fields are padded and have no terminating zero.
std::string text(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t n) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
}

TEST(FatTime, EncodesTimeAndDate) {
    LocalTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 9;
    t.hour = 10;
    t.minute = 31;
    t.second = 45;
    // The packed time is hour << 11 | minute << 5 | second / 2: 10 gives 0x5000, 31 gives 0x3E0
    // and 45 / 2 gives 0x16, together 0x53F6. The odd second is lost.
    EXPECT_EQ(fatTime(t), 0x53F6);  // seconds stored as 22
    EXPECT_EQ(fatDate(t), (44 << 9) | (3 << 5) | 9);
    t.year = 1975;  // before the first representable date
    // Years count from 1980 in seven bits, so 1975 would be negative. The whole date falls back to
    // 1 January 1980; month 3 and day 9 are dropped too, not just the year.
    EXPECT_EQ(fatDate(t), (0 << 9) | (1 << 5) | 1);
}

TEST(FatTime, CalendarFromUnixSecondsAndOffset) {
    struct Row {
        std::int64_t unix;
        std::int32_t offset;
        LocalTime expected;
    };
    const std::vector<Row> rows = {
        {0, 0, {1970, 1, 1, 0, 0, 0, 0}},
        {951782400, 0, {2000, 2, 29, 0, 0, 0, 0}},  // leap day
        {1700000000, 0, {2023, 11, 14, 22, 13, 20, 0}},
        {1700000000, 3600 * 3, {2023, 11, 15, 1, 13, 20, 0}},  // a zone east of UTC crosses midnight
        {-1, 0, {1969, 12, 31, 23, 59, 59, 0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.unix);
        // The offset is in seconds and is added before the split into days: 22:13:20 plus 10,800
        // seconds is 25:13:20, hence 01:13:20 on the 15th. The row with -1 needs division that
        // rounds down, giving day -1 and second 86,399; rounding toward zero would leave a
        // negative time on 1 January 1970.
        const LocalTime t = calendarTime(r.unix, r.offset);
        EXPECT_EQ(t.year, r.expected.year);
        EXPECT_EQ(t.month, r.expected.month);
        EXPECT_EQ(t.day, r.expected.day);
        EXPECT_EQ(t.hour, r.expected.hour);
        EXPECT_EQ(t.minute, r.expected.minute);
        EXPECT_EQ(t.second, r.expected.second);
    }
}

TEST(VolumeId, CombinesDateAndTimeHalves) {
    LocalTime t{2026, 12, 15, 23, 59, 58, 999};
    // low: 12*256 + 15 + 58*256 + 99; high: 23*256 + 59 + 2026
    EXPECT_EQ(get_volume_id(t), ((23u * 256 + 59 + 2026) << 16) | (12u * 256 + 15 + 58 * 256 + 99));
    // Each half wraps at 65,536.
    LocalTime wrap{65535, 12, 31, 23, 59, 59, 990};
    // The high half adds up to 5,888 + 59 + 65,535 = 71,482 and must come out as 5,946. The carry
    // is discarded.
    EXPECT_EQ(get_volume_id(wrap) >> 16, (23u * 256 + 59 + 65535) % 65536);
}

TEST(DirectoryEntries, LabelIsPaddedWithSpacesAndStamped) {
    const LocalTime now{2025, 6, 1, 10, 31, 45, 0};
    const DirEntry free = volumeLabelEntry("Free Area", now);
    EXPECT_EQ(text(free, 0, 11), "Free Area  ");
    EXPECT_EQ(free[11], 0x08);
    // Offsets 22 and 24 hold the modification time and date. 10:31:45 packs to the same 0x53F6 as
    // in the time test above.
    EXPECT_EQ(get_le16(free, 22), 0x53F6);
    EXPECT_EQ(get_le16(free, 24), fatDate(now));
    // Bytes 12 to 21 cover the creation and access stamps and the high cluster word. A label entry
    // uses none of them, so they must stay zero.
    EXPECT_TRUE(std::all_of(free.begin() + 12, free.begin() + 22, [](std::uint8_t b) { return b == 0; }));
    // A label longer than the field is cut at 11 bytes, never written past it.
    EXPECT_EQ(text(volumeLabelEntry("PROTECTEDAREA1", now), 0, 11), "PROTECTEDAR");
}

TEST(DirectoryEntries, ProgramFileBlockFollowsTheLongNameRules) {
    ProgramFileEntry file;
    file.firstCluster = 3;
    file.sizeBytes = 0x12345;
    file.created = {2025, 6, 1, 10, 31, 45, 0};
    file.modified = {2024, 1, 2, 3, 4, 6, 0};
    const auto entries = programFileEntries(file);

    const std::array<std::uint8_t, 11> shortName{'D', 'R', 'A', 'V', 'I', 'K', '~', '1', 'E', 'X', 'E'};
    // Each long-name entry repeats this checksum of the 11 padded short-name bytes at offset 13,
    // which ties it to the short entry that follows. Changing the short name means the checksum
    // changes with it.
    EXPECT_EQ(shortNameChecksum(shortName), 0x35);

    // Collect the UTF-16 units of both long-name entries, in name order.
    const std::array<std::size_t, 13> slots{1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::vector<std::uint16_t> units;
    // Long-name entries are stored last part first, so entries[1] holds units 0 to 12 and
    // entries[0] holds units 13 to 25.
    for (const DirEntry* e : {&entries[1], &entries[0]}) {
        EXPECT_EQ((*e)[11], 0x0F);
        EXPECT_EQ((*e)[12], 0);
        EXPECT_EQ((*e)[13], 0x35);
        EXPECT_EQ(get_le16(*e, 26), 0);
        for (std::size_t at : slots) units.push_back(get_le16(*e, at));
    }
    // The sequence number counts from 1 in name order, and 0x40 marks the entry with the end of
    // the name: 0x40 | 2 = 0x42. That entry comes first on disk.
    EXPECT_EQ(entries[0][0], 0x42);
    EXPECT_EQ(entries[1][0], 0x01);
    const std::string name = "Dravik Quenvault.exe";
    for (std::size_t i = 0; i < name.size(); ++i) EXPECT_EQ(units[i], static_cast<std::uint8_t>(name[i])) << i;
    // The name has 20 characters and two entries offer 26 units. Unit 20 is therefore the
    // terminator, and the remaining five are filled with 0xFFFF.
    EXPECT_EQ(units[20], 0x0000);
    for (std::size_t i = 21; i < 26; ++i) EXPECT_EQ(units[i], 0xFFFF) << i;

    const DirEntry& s = entries[2];
    EXPECT_EQ(text(s, 0, 11), "DRAVIK~1EXE");
    EXPECT_EQ(s[11], 0x20);
    EXPECT_EQ(s[12], 0);
    EXPECT_EQ(s[13], 0x97);
    EXPECT_EQ(get_le16(s, 14), fatTime(file.created));
    EXPECT_EQ(get_le16(s, 16), fatDate(file.created));
    EXPECT_EQ(get_le16(s, 18), fatDate(file.created));
    // The first cluster is split in two: the high 16 bits are here and the low 16 bits at offset
    // 26. Cluster 3 leaves the high half zero.
    EXPECT_EQ(get_le16(s, 20), 0);
    EXPECT_EQ(get_le16(s, 22), fatTime(file.modified));
    EXPECT_EQ(get_le16(s, 24), fatDate(file.modified));
    EXPECT_EQ(get_le16(s, 26), 3);
    EXPECT_EQ(get_le32(s, 28), 0x12345u);
}

TEST(BootSector, Fat32FieldsAndLoader) {
    const BootSector b{FatType::Fat32, 16, 14, 0, 16779232, 8185, 0xCAFEBABE};
    const Sector s = b.encode();
    const std::vector<std::uint8_t> head{0xEB, 0x5A, 0x90};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), s.begin()));
    EXPECT_EQ(text(s, 3, 8), "MSDOS5.0");
    EXPECT_EQ(get_le16(s, 11), 512);
    EXPECT_EQ(s[13], 16);
    EXPECT_EQ(get_le16(s, 14), 14);
    EXPECT_EQ(s[16], 2);
    // FAT32 keeps the root entry count and the 16-bit sector total and FAT size (offsets 17, 19
    // and 22) at zero. The real values are in the 32-bit fields at 32 and 36; 16,779,232 sectors
    // would not fit in 16 bits anyway.
    EXPECT_EQ(get_le16(s, 17), 0);
    EXPECT_EQ(get_le16(s, 19), 0);
    EXPECT_EQ(s[21], 0xF8);
    EXPECT_EQ(get_le16(s, 22), 0);
    EXPECT_EQ(get_le16(s, 24), 63);
    EXPECT_EQ(get_le16(s, 26), 255);
    EXPECT_EQ(get_le32(s, 32), 16779232u);
    EXPECT_EQ(get_le32(s, 36), 8185u);
    EXPECT_EQ(get_le32(s, 44), 2u);
    // Offsets 48 and 50 name the FSInfo sector and the backup boot sector. Both sectors, 1 and 6,
    // lie inside the 14 reserved ones.
    EXPECT_EQ(get_le16(s, 48), 1);
    EXPECT_EQ(get_le16(s, 50), 6);
    EXPECT_EQ(s[64], 0x80);
    EXPECT_EQ(s[66], 0x29);
    EXPECT_EQ(get_le32(s, 67), 0xCAFEBABEu);
    EXPECT_EQ(text(s, 71, 11), "NO NAME    ");
    EXPECT_EQ(text(s, 82, 8), "FAT32   ");
    const auto loader = fat32Loader();
    // The loader starts right after the FAT32 parameter block, which ends at byte 89. It must also
    // end before the signature at 510.
    EXPECT_TRUE(std::equal(loader.begin(), loader.end(), s.begin() + 90));
    EXPECT_EQ(s[510], 0x55);
    EXPECT_EQ(s[511], 0xAA);

    const auto back = BootSector::decode(s);
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->reservedSectors, 14);
    EXPECT_EQ(back->totalSectors, 16779232u);
    EXPECT_EQ(back->volumeId, 0xCAFEBABEu);
}

TEST(BootSector, Fat16FieldsAndLoader) {
    const BootSector b{FatType::Fat16, 1, 4, 0, 65535, 254, 0x01020304};
    const Sector s = b.encode();
    EXPECT_EQ(s[0], 0xEB);
    EXPECT_EQ(s[1], 0x3C);
    EXPECT_EQ(get_le16(s, 14), 4);
    EXPECT_EQ(get_le16(s, 17), 512);
    // 65,535 is the largest total the 16-bit field can hold, so it is stored here and the 32-bit
    // field at 32 stays zero.
    EXPECT_EQ(get_le16(s, 19), 0xFFFF);
    EXPECT_EQ(get_le16(s, 22), 254);
    EXPECT_EQ(get_le32(s, 28), 0u);
    EXPECT_EQ(get_le32(s, 32), 0u);
    EXPECT_EQ(s[36], 0x80);
    EXPECT_EQ(s[38], 0x29);
    EXPECT_EQ(get_le32(s, 39), 0x01020304u);
    EXPECT_EQ(text(s, 43, 11), "NO NAME    ");
    EXPECT_EQ(text(s, 54, 8), "FAT16   ");
    const auto loader = fat16Loader();
    // The jump EB 3C lands at 2 + 0x3C = 62, which is where the shorter FAT16 parameter block ends
    // and the loader begins.
    EXPECT_TRUE(std::equal(loader.begin(), loader.end(), s.begin() + 62));
    EXPECT_EQ(s[510], 0x55);
    EXPECT_EQ(s[511], 0xAA);
}

TEST(BootSector, DecodeRejectsShortOrForeignSectors) {
    const Sector good = BootSector{FatType::Fat16, 1, 4, 0, 65535, 254, 1}.encode();
    EXPECT_FALSE(BootSector::decode(std::span(good).first(511)).has_value());
    Sector noSignature = good;
    // Only one byte differs from a sector that is otherwise well formed, so the refusal has to
    // come from the signature check.
    noSignature[511] = 0;
    EXPECT_FALSE(BootSector::decode(noSignature).has_value());
    EXPECT_FALSE(BootSector::decode(Sector{}).has_value());
}

TEST(BootLoaders, ShowTheNonSystemDiskTexts) {
    for (auto loader : {std::span<const std::uint8_t>(fat32Loader()), std::span<const std::uint8_t>(fat16Loader())}) {
        const std::string bytes(loader.begin(), loader.end());
        EXPECT_NE(bytes.find("Remove disks or other media."), std::string::npos);
        EXPECT_NE(bytes.find("Disk error"), std::string::npos);
        EXPECT_NE(bytes.find("Press any key to restart"), std::string::npos);
    }
    // The FAT32 jump lands two bytes into its loader; the FAT16 one on its first byte: both start with CLI.
    EXPECT_EQ(fat32Loader()[2], 0xFA);
    EXPECT_EQ(fat16Loader()[0], 0xFA);
}

TEST(FsInfo, EncodesSignaturesAndCounts) {
    const Sector s = FsInfoSector{126975, 3}.encode();
    EXPECT_EQ(get_le32(s, 0), 0x41615252u);
    EXPECT_EQ(get_le32(s, 484), 0x61417272u);
    EXPECT_EQ(get_le32(s, 488), 126975u);
    EXPECT_EQ(get_le32(s, 492), 3u);
    // The closing signature takes four bytes, 508 to 511, and its lower two are zero. Checking
    // only 0x55 and 0xAA would miss stray data before them.
    EXPECT_EQ(s[508], 0);
    EXPECT_EQ(s[509], 0);
    EXPECT_EQ(s[510], 0x55);
    EXPECT_EQ(s[511], 0xAA);
    const auto back = FsInfoSector::decode(s);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->freeClusters, 126975u);
    EXPECT_FALSE(FsInfoSector::decode(Sector{}).has_value());
}

}  // namespace
}  // namespace qv::format
