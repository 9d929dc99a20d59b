/*
 * Checks the code that reads, judges and writes a drive's area table, on sectors built in memory.
 * A capacity reply and a table sector are parsed into an AreaMap, and the soundness and
 * setup-space functions then decide from that map. Parsing does not clear the map, so a result can
 * depend on earlier parses, and several tests parse twice to show it. The rest covers the chain of
 * tagged records from byte 128 of a sector, and the layout payload that describes a new division.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "areamap/AreaMap.h"
#include "util/Bytes.h"

namespace qv {
namespace {

const Tag4 kSig{'V', 'S', 'I', 'G'};
using Sector = std::array<std::uint8_t, 512>;

// The first field is the number of the last sector, not a count, so callers pass the capacity
// minus one. All fields are big-endian.
Sector capacityReply(std::uint32_t lastSector, std::uint32_t allocationUnit) {
    Sector s{};
    put_be32(s, 0, lastSector);
    put_be32(s, 4, 0xDEADBEEF);  // not read
    put_be32(s, 8, allocationUnit);
    return s;
}

struct Entry {
    std::uint32_t start;
    std::uint32_t size;
    std::uint8_t type;
    std::uint8_t attribute0 = 0;
};

// Builds a table as the parser expects it: signature at byte 0, number of entries in byte 9, and
// 16-byte entries from byte 16. Seven entries end at byte 128, where the tagged records start.
Sector tableSector(const std::vector<Entry>& entries, const Tag4& sig = kSig) {
    Sector s{};
    std::copy(sig.begin(), sig.end(), s.begin());
    s[9] = static_cast<std::uint8_t>(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        AreaEntry e{entries[i].start, entries[i].size, entries[i].type, {}};
        e.attributes[0] = entries[i].attribute0;
        // A recognisable value in a later attribute byte, so a test can see that the attributes
        // reach the slot along with start, size and type.
        e.attributes[6] = 0x77;
        e.encode(std::span(s).subspan(16 + 16 * i, 16));
    }
    s[300] = 0x99;  // beyond the raw copy
    return s;
}

TEST(ParseAreaMap, CapacityFieldsFromTheReply) {
    AreaMap map;
    ParseAreaMap(map, capacityReply(0x00EFFFFF, 8192), tableSector({}), kSig);
    // 0x00EFFFFF is 15,728,639, and one more gives the capacity. The allocation unit is in
    // sectors: 8192 of 512 bytes are 4 MiB.
    EXPECT_EQ(map.capacity, 15'728'640u);
    EXPECT_EQ(map.allocationUnit, 8192u);
    EXPECT_EQ(map.allocationUnitMiB, 4u);
}

TEST(ParseAreaMap, WrongSignatureKeepsOnlyCapacityFields) {
    const auto table = tableSector({{2'000'000, 1'000'000, 3}, {3'000'000, 4096, 5}}, Tag4{'X', 'S', 'I', 'G'});
    AreaMap map;
    ParseAreaMap(map, capacityReply(4'000'000 - 1, 2048), table, kSig);
    EXPECT_EQ(map.capacity, 4'000'000u);
    EXPECT_EQ(map.allocationUnit, 2048u);
    // With the signature refused no entry is looked at, so the first area start falls back to the
    // capacity. The raw copy is still taken.
    EXPECT_EQ(map.firstAreaStart, 4'000'000u);
    EXPECT_FALSE(map.tableValid);
    EXPECT_FALSE(map.hasProtected);
    EXPECT_FALSE(map.hasSecurity);
    EXPECT_EQ(map.type3, AreaEntry{});
    EXPECT_EQ(map.type5, AreaEntry{});
    EXPECT_TRUE(std::equal(map.rawTable.begin(), map.rawTable.end(), table.begin()));
}

TEST(ParseAreaMap, ProtectedAndSecurityAreas) {
    // The security entry is listed first although it lies higher, so the first area start must
    // come from the lowest start and not from the first entry.
    const auto table = tableSector({{3'000'000, 4096, 5}, {2'000'000, 1'000'000, 3}});
    AreaMap map;
    ParseAreaMap(map, capacityReply(3'004'095, 8192), table, kSig);
    EXPECT_EQ(map.firstAreaStart, 2'000'000u);
    EXPECT_TRUE(map.tableValid);
    EXPECT_TRUE(map.hasProtected);
    EXPECT_TRUE(map.hasSecurity);
    EXPECT_FALSE(map.hasFree);
    EXPECT_EQ(map.type3.start, 2'000'000u);
    EXPECT_EQ(map.type3.size, 1'000'000u);
    EXPECT_EQ(map.type3.type, 3);
    EXPECT_EQ(map.type3.attributes[6], 0x77);
    EXPECT_EQ(map.type5.start, 3'000'000u);
    EXPECT_EQ(map.type5.size, 4096u);
    EXPECT_TRUE(std::equal(map.rawTable.begin(), map.rawTable.end(), table.begin()));
}

struct FirstStartCase {
    const char* name;
    std::vector<Entry> entries;
    std::uint32_t firstAreaStart;
    bool tableValid;
};

// The minimum begins at the capacity, 4,999,999 + 1, and each entry whose type is not 0 can lower
// it. A minimum of 0 makes the table invalid. An unknown type such as 9 still counts, while the
// type 0 entry at sector 5 does not.
TEST(ParseAreaMap, FirstAreaStartAndValidity) {
    const FirstStartCase cases[] = {
        {"no entries", {}, 5'000'000, true},
        {"only entries at sector 0", {{0, 100, 7}, {0, 50, 5}}, 0, false},
        {"type 9 lowers the minimum", {{3'000'000, 4096, 5}, {1'000, 10, 9}}, 1'000, true},
        {"empty entry does not count", {{3'000'000, 4096, 5}, {5, 10, 0}}, 3'000'000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AreaMap map;
        ParseAreaMap(map, capacityReply(4'999'999, 8192), tableSector(c.entries), kSig);
        EXPECT_EQ(map.firstAreaStart, c.firstAreaStart);
        EXPECT_EQ(map.tableValid, c.tableValid);
    }
}

TEST(ParseAreaMap, TypeNineFillsNoSlot) {
    AreaMap map;
    ParseAreaMap(map, capacityReply(99'999, 8), tableSector({{1'000, 10, 9}}), kSig);
    for (std::uint8_t t = 1; t <= 7; ++t) EXPECT_EQ(*map.slot(t), AreaEntry{}) << int(t);
    // Callers must be ready for a null pointer: a type without a slot yields one.
    EXPECT_EQ(map.slot(9), nullptr);
}

TEST(ParseAreaMap, EveryTypeFillsItsSlotAndFlag) {
    const auto table =
        tableSector({{10, 1, 1, 0b10'011'101}, {20, 2, 2}, {30, 3, 3}, {40, 4, 4}, {50, 5, 5}, {60, 6, 6}, {70, 7, 7}});
    AreaMap map;
    ParseAreaMap(map, capacityReply(999, 8), table, kSig);
    for (std::uint8_t t = 1; t <= 7; ++t) {
        SCOPED_TRACE(int(t));
        // Entry t starts at 10 * t and has size t, so a value put into the wrong slot shows at
        // once.
        EXPECT_EQ(map.slot(t)->start, 10u * t);
        EXPECT_EQ(map.slot(t)->size, t);
    }
    EXPECT_TRUE(map.hasType1 && map.hasProtected && map.hasType4 && map.hasSecurity && map.hasType6 && map.hasFree);
    // Attribute byte 0 of the type-1 entry: bits 6-7 = 2, bits 3-5 = 3, bits 0-2 = 5.
    EXPECT_EQ(map.type1Values, (Type1Values{3u * 134'217'728u, 5, 4}));
    EXPECT_EQ(map.firstAreaStart, 10u);
}

TEST(ParseAreaMap, LaterEntryOfATypeWinsAndOldSlotsSurvive) {
    AreaMap map;
    ParseAreaMap(map, capacityReply(999'999, 8), tableSector({{100, 10, 7}, {500, 50, 3}}), kSig);
    // Parses into the same map on purpose. Both entries are type 3 and the later one stays, while
    // the type 7 slot and its flag remain from the first table. The minimum is worked out anew:
    // 600, not the old 100.
    ParseAreaMap(map, capacityReply(999'999, 8), tableSector({{600, 60, 3}, {700, 70, 3}}), kSig);
    EXPECT_EQ(map.type3.start, 700u);
    EXPECT_EQ(map.type3.size, 70u);
    EXPECT_TRUE(map.hasFree);  // the map is not cleared by a parse
    EXPECT_EQ(map.type7.start, 100u);
    EXPECT_EQ(map.firstAreaStart, 600u);
}

// Adding one to 0xFFFFFFFF wraps to 0 in 32 bits. The minimum then begins at 0 and no entry can
// lower it, so even a well-formed table counts as invalid.
TEST(ParseAreaMap, LastSectorAllOnesWrapsCapacityToZero) {
    AreaMap map;
    ParseAreaMap(map, capacityReply(0xFFFFFFFF, 0), tableSector({{3'000'000, 4096, 5}}), kSig);
    EXPECT_EQ(map.capacity, 0u);
    EXPECT_EQ(map.allocationUnit, 0u);
    EXPECT_EQ(map.firstAreaStart, 0u);
    EXPECT_FALSE(map.tableValid);
}

struct TaggedCase {
    const char* name;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> bytes;  // position, bytes
    // Offset of the first type 3 record, or else where the chain ends, which can lie beyond the
    // sector.
    std::size_t expected;
};

// Tables a setup writes are sound; a damaged or foreign one is not, whatever
// slots an earlier parse left, and a setup then divides the space the
// controller's capacity gives.
struct TableCase {
    const char* name;
    Sector table;
    // Empty when the table must be refused; the setup space below is expected in either case.
    std::optional<TableAreas> sound;
    UserSpace setupSpace;
};

TEST(SoundTableAreas, OnlyATableASetupCouldHaveWritten) {
    // Medium of 4,000,000 sectors, allocation unit 4096: the factory split.
    const Tag4 other{'X', 'S', 'I', 'G'};
    // The security area takes the last allocation unit: 3,995,904 + 4096 = 4,000,000.
    const UserSpace factory{3'995'904, 4096};
    // A sound table has one security area inside the medium and, if there is a protected area, one
    // that ends exactly where security starts: 2,995,904 + 1,000,000 = 3,995,904. Ending at
    // 3,000,000 instead leaves a gap and is refused. Security at 3,999,000 would end at 4,003,096,
    // past the medium. A security area that stops short of the end is accepted, and a setup keeps
    // it instead of using the factory split.
    const std::vector<TableCase> cases{
        {"factory", tableSector({{3'995'904, 4096, 5}}), TableAreas{3'995'904, 4096, 0}, factory},
        {"divided", tableSector({{3'995'904, 4096, 5}, {2'995'904, 1'000'000, 3}}),
         TableAreas{3'995'904, 4096, 1'000'000}, factory},
        {"old security area kept", tableSector({{3'000'000, 8192, 5}}), TableAreas{3'000'000, 8192, 0},
         UserSpace{3'000'000, 8192}},
        {"signature byte", tableSector({{3'995'904, 4096, 5}, {2'995'904, 1'000'000, 3}}, other), std::nullopt,
         factory},
        {"entry type", tableSector({{3'995'904, 4096, 5}, {2'995'904, 1'000'000, 4}}), std::nullopt, factory},
        {"no security area", tableSector({{2'995'904, 1'000'000, 3}}), std::nullopt, factory},
        {"two security areas", tableSector({{3'995'904, 4096, 5}, {3'000'000, 4096, 5}}), std::nullopt, factory},
        {"security beyond the medium", tableSector({{3'999'000, 4096, 5}}), std::nullopt, factory},
        {"security at 0", tableSector({{0, 4096, 5}}), std::nullopt, factory},
        {"protected not below security", tableSector({{3'995'904, 4096, 5}, {2'000'000, 1'000'000, 3}}), std::nullopt,
         factory},
        {"empty protected", tableSector({{3'995'904, 4096, 5}, {3'995'904, 0, 3}}), std::nullopt, factory},
        {"never written", Sector{}, std::nullopt, factory},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        AreaMap map;
        // A healthy table parsed earlier leaves its slots behind; they count for nothing.
        ParseAreaMap(map, capacityReply(3'999'999, 4096),
                     tableSector({{3'995'904, 4096, 5}, {2'995'904, 1'000'000, 3}}), kSig);
        ParseAreaMap(map, capacityReply(3'999'999, 4096), c.table, kSig);
        EXPECT_EQ(SoundTableAreas(map, kSig), c.sound);
        EXPECT_EQ(SetupUserSpace(map, kSig), std::optional<UserSpace>(c.setupSpace));
        ASSERT_TRUE(TakeSetupUserSpace(map, kSig));
        // Taking the space also writes it into the security slot, replacing what the damaged table
        // or the earlier parse left there.
        EXPECT_EQ(map.type5.start, c.setupSpace.userSectors);
        EXPECT_EQ(map.type5.size, c.setupSpace.securitySectors);
        if (!c.sound) {
            // The first parse left 1,000,000 sectors here, so zero shows that a refused table's
            // protected area is dropped.
            EXPECT_EQ(map.type3.size, 0u);
        }
    }
}

// Without a sound table the split depends on the allocation unit, so with 0 there is nothing to
// compute and both functions report failure.
TEST(SoundTableAreas, NoUserSpaceWithoutAnAllocationUnit) {
    AreaMap map;
    ParseAreaMap(map, capacityReply(3'999'999, 0), Sector{}, kSig);
    EXPECT_EQ(SetupUserSpace(map, kSig), std::nullopt);
    EXPECT_FALSE(TakeSetupUserSpace(map, kSig));
}

TEST(FindTaggedRecord, WalksTheRecordChain) {
    // Each record starts with its length and type, and the walk adds the length until it meets
    // type 3, a zero length or the end. So 128 + 20 + 10 stops at 158. The result can pass the
    // end: 128 + 250 + 200 = 578. At 511 only a length byte is left, and its 7 gives 518 without
    // reading a type. Callers must check the range before using the offset.
    const TaggedCase cases[] = {
        {"no records", {}, 128},
        {"type 3 second after length 20", {{128, {20, 1}}, {148, {34, 3}}}, 148},
        {"type 3 first", {{128, {34, 3}}}, 128},
        {"chain ends at zero length", {{128, {20, 1}}, {148, {10, 2}}}, 158},
        {"length steps past the end", {{128, {250, 1}}, {378, {200, 2}}}, 578},
        {"length byte at 511, no type byte", {{128, {255, 1}}, {383, {128, 1}}, {511, {7}}}, 518},
        {"record ending exactly at 512", {{128, {255, 1}}, {383, {129, 1}}}, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size heap copy, so a read past byte 511 is caught by the sanitizer.
        std::vector<std::uint8_t> sector(512, 0);
        for (const auto& [at, bytes] : c.bytes) std::copy(bytes.begin(), bytes.end(), sector.begin() + at);
        EXPECT_EQ(FindTaggedRecord(std::span<const std::uint8_t, 512>(sector.data(), 512)), c.expected);
    }
}

TEST(TaggedRecord, EncodesScrambledValuesAndNameAndDecodesBack) {
    std::array<std::uint8_t, 16> values{};
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(200 + i * 3);
    const auto record = TaggedRecord::withValues(values);
    std::array<std::uint8_t, 34> bytes{};
    ASSERT_TRUE(record.encode(bytes, 0xF5));
    EXPECT_EQ(bytes[0], 34);
    EXPECT_EQ(bytes[1], 3);
    for (std::size_t i = 0; i < 16; ++i) {
        // The mask is the index plus the key, cut to one byte. With 0xF5 it wraps to 0 at index
        // 11, so the cast is needed to cover both sides of the wrap.
        EXPECT_EQ(bytes[2 + i], static_cast<std::uint8_t>(values[i] ^ static_cast<std::uint8_t>(i + 0xF5))) << i;
    }
    // The name fills the last 16 of the 34 bytes, after two header bytes and 16 values.
    EXPECT_EQ(std::string(bytes.begin() + 18, bytes.end()), "Dravik Quenvault");
    EXPECT_EQ(TaggedRecord::decode(bytes, 0xF5), record);

    // One byte too few, a type other than 3 and a short output buffer must each be refused.
    EXPECT_FALSE(TaggedRecord::decode(std::span(bytes).first(33), 0xF5));
    bytes[1] = 2;
    EXPECT_FALSE(TaggedRecord::decode(bytes, 0xF5));
    std::array<std::uint8_t, 33> shortOut{};
    EXPECT_FALSE(record.encode(shortOut, 0xF5));
}

TEST(TaggedRecord, PlacedAtTheFoundPositionOnlyWhenItFits) {
    Sector sector{};
    sector[128] = 20;
    sector[129] = 1;
    const auto record = TaggedRecord::withValues({});
    const std::size_t at = FindTaggedRecord(sector);
    ASSERT_TRUE(PlaceTaggedRecord(sector, at, record, 0x5A));
    // The record goes to 128 + 20 = 148, and a second search stops at it because it is type 3.
    // Placing again would thus replace it and not add another.
    EXPECT_EQ(FindTaggedRecord(sector), 148u);
    EXPECT_EQ(TaggedRecord::decode(std::span(sector).subspan(148), 0x5A), record);

    // A 34-byte record fits from 128, where the chain starts, up to 512 - 34 = 478. The values 127
    // and 479 lie just outside, and a refusal must leave the sector as it was.
    for (std::size_t bad : {std::size_t{0}, std::size_t{127}, std::size_t{479}, std::size_t{512}, std::size_t{600}}) {
        SCOPED_TRACE(bad);
        Sector before = sector;
        EXPECT_FALSE(PlaceTaggedRecord(sector, bad, record, 0x5A));
        EXPECT_EQ(sector, before);
    }
    EXPECT_TRUE(PlaceTaggedRecord(sector, 478, record, 0x5A));
}

TEST(AreaLayout, HeaderThenSecurityProtectedAndFreeEntries) {
    // The arguments are capacity, user sectors, then the sizes of the security, protected and free
    // areas. Free space starts at 0, protected follows at 4,900,000 and security at 7,900,000. A
    // 16-byte header and three entries make 64 bytes.
    const auto payload = BuildAreaLayout(8'000'000, 7'900'000, 4096, 3'000'000, 4'900'000);
    ASSERT_EQ(payload.size(), 64u);
    std::span<const std::uint8_t> p(payload);
    // The payload starts with the last sector's number where a table read from the drive has its
    // signature, so it cannot be passed to the parser as it is.
    EXPECT_EQ(get_be32(p, 0), 7'999'999u);
    EXPECT_EQ(get_be32(p, 4), 1u);
    EXPECT_EQ(get_be32(p, 8), 0u);
    EXPECT_EQ(get_be32(p, 12), 0u);
    EXPECT_EQ(AreaEntry::decode(p.subspan(16)), (AreaEntry{7'900'000, 4096, 5, {}}));
    EXPECT_EQ(AreaEntry::decode(p.subspan(32)), (AreaEntry{4'900'000, 3'000'000, 3, {}}));
    EXPECT_EQ(AreaEntry::decode(p.subspan(48)), (AreaEntry{0, 4'900'000, 7, {}}));
}

TEST(AreaLayout, LeavesOutEmptyAreasAndRefusesImpossibleSplits) {
    // An area of size 0 gets no entry, which leaves the header and two entries: 48 bytes.
    EXPECT_EQ(BuildAreaLayout(8'000'000, 7'900'000, 4096, 0, 7'900'000).size(), 48u);
    const auto onlyProtected = BuildAreaLayout(8'000'000, 7'900'000, 4096, 7'900'000, 0);
    ASSERT_EQ(onlyProtected.size(), 48u);
    EXPECT_EQ(onlyProtected[32 + 8], 3);  // type byte of the second entry
    // 101 protected sectors do not fit into 100 user sectors. An empty payload is the sign of
    // refusal, so callers must test for it before sending.
    EXPECT_TRUE(BuildAreaLayout(8'000'000, 100, 4096, 101, 0).empty());
    EXPECT_TRUE(BuildAreaLayout(0, 0, 0, 0, 0).empty());
}

TEST(AreaEntry, RefusesShortBuffers) {
    // One byte less than the 16 an entry takes, refused in both directions.
    std::array<std::uint8_t, 15> shortBytes{};
    EXPECT_FALSE(AreaEntry::decode(shortBytes));
    EXPECT_FALSE((AreaEntry{1, 2, 3, {}}.encode(shortBytes)));
}

}  // namespace
}  // namespace qv
