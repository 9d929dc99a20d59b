/*
 * Turns a drive's capacity reply and 512-byte area table into an AreaMap, works out the user space
 * they support, and builds the records and layout to be written back. ParseAreaMap fills one slot
 * per area type and keeps the first 256 table bytes raw. SoundTableAreas and SetupUserSpace decode
 * those raw bytes again instead of using the slots, and TakeSetupUserSpace stores their answer in
 * the slots. FindTaggedRecord gives a position that PlaceTaggedRecord still has to check, because
 * the walk may end outside the sector.
 */
#include "areamap/AreaMap.h"

#include <algorithm>
#include <cstring>

#include "util/Bytes.h"

namespace qv {

namespace {

constexpr std::size_t kCapacityLastSector = 0;    // capacity reply: last sector number
constexpr std::size_t kCapacityAllocUnit = 8;     // capacity reply: allocation unit in sectors
constexpr std::size_t kTableSignature = 0;        // table sector: vendor signature
constexpr std::size_t kLayoutHeaderCapacity = 0;  // layout header: capacity - 1
constexpr std::size_t kLayoutHeaderOne = 4;       // layout header: always 1
constexpr char kProductName[] = "Dravik Quenvault";
static_assert(sizeof(kProductName) - 1 == TaggedRecord::kNameLength);

// For 0x9A (binary 10 011 010) this gives unitBytes 3 x 134,217,728 = 402,653,184, mid 3 + 1 = 4
// and low 2. The largest unitBytes, 4 x 134,217,728, still fits 32 bits.
Type1Values decodeType1(std::uint8_t packed) {
    Type1Values v;
    v.unitBytes = (static_cast<std::uint32_t>(packed >> 6) + 1U) * 134'217'728U;
    v.low = packed & 0x07U;
    v.mid = ((packed >> 3) & 0x07U) + 1U;
    return v;
}

// The mask byte for one value: its index plus the tag constant, modulo 256, so index 10 with
// constant 250 gives 4. It is applied with XOR, so encode and decode undo each other only with the
// same constant.
std::uint8_t scramble(std::size_t index, std::uint8_t tagConstant) {
    return static_cast<std::uint8_t>(index + tagConstant);
}

}  // namespace

std::optional<AreaEntry> AreaEntry::decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSize) return std::nullopt;
    AreaEntry e;
    e.start = get_be32(bytes, kStart);
    e.size = get_be32(bytes, kLength);
    e.type = bytes[kType];
    std::copy_n(bytes.begin() + kAttributes, e.attributes.size(), e.attributes.begin());
    return e;
}

bool AreaEntry::encode(std::span<std::uint8_t> out) const {
    if (out.size() < kSize) return false;
    put_be32(out, kStart, start);
    put_be32(out, kLength, size);
    out[kType] = type;
    std::copy(attributes.begin(), attributes.end(), out.begin() + kAttributes);
    return true;
}

AreaEntry* AreaMap::slot(std::uint8_t type) {
    switch (type) {
        case 1: return &type1;
        case 2: return &type2;
        case 3: return &type3;
        case 4: return &type4;
        case 5: return &type5;
        case 6: return &type6;
        case 7: return &type7;
        default: return nullptr;
    }
}

// The cast only reuses the switch above: that overload picks an address and writes nothing, and
// the result is const again here.
const AreaEntry* AreaMap::slot(std::uint8_t type) const { return const_cast<AreaMap*>(this)->slot(type); }

namespace {

void setFlag(AreaMap& map, std::uint8_t type) {
    switch (type) {
        case 1: map.hasType1 = true; break;
        case 3: map.hasProtected = true; break;
        case 4: map.hasType4 = true; break;
        case 5: map.hasSecurity = true; break;
        case 6: map.hasType6 = true; break;
        case 7: map.hasFree = true; break;
        default: break;  // type 2 has no flag
    }
}

}  // namespace

void ParseAreaMap(AreaMap& map, std::span<const std::uint8_t, 512> capacityReply,
                  std::span<const std::uint8_t, 512> tableSector, const Tag4& vendorSignature) {
    // A last sector of 0xFFFFFFFF wraps to a capacity of 0, as a 32-bit count must.
    map.capacity = get_be32(capacityReply, kCapacityLastSector) + 1U;
    map.allocationUnit = get_be32(capacityReply, kCapacityAllocUnit);
    // 2048 sectors of 512 bytes make one MiB, so 8192 sectors give 4; a remainder is dropped.
    map.allocationUnitMiB = map.allocationUnit >> 11;
    // Set before the signature test, so a table without the signature leaves no area below the end
    // of the medium.
    map.firstAreaStart = map.capacity;
    std::copy_n(tableSector.begin(), map.rawTable.size(), map.rawTable.begin());

    if (!std::equal(vendorSignature.begin(), vendorSignature.end(), tableSector.begin() + kTableSignature)) {
        return;
    }

    std::uint32_t firstStart = map.capacity;
    for (std::size_t i = 0; i < kAreaEntryCount; ++i) {
        // The subspan is exactly 16 bytes long, the size decode asks for, so the optional is never
        // empty here. The last entry covers bytes 112 to 127.
        const auto entry =
            *AreaEntry::decode(tableSector.subspan(kFirstAreaEntry + i * kAreaEntryBytes, kAreaEntryBytes));
        // Runs before the slot lookup, so an entry with a type above 7 has no slot but still
        // lowers the first start.
        if (entry.type != 0 && entry.start < firstStart) firstStart = entry.start;
        AreaEntry* target = map.slot(entry.type);
        if (target == nullptr) continue;  // empty entries and types above 7
        *target = entry;
        setFlag(map, entry.type);
        if (entry.type == 1) map.type1Values = decodeType1(entry.attributes[0]);
    }
    // An entry starting at sector 0 makes the table not valid. With no entries at all firstStart
    // is still the capacity, so the table counts as valid unless that is 0.
    map.tableValid = firstStart != 0;
    map.firstAreaStart = firstStart;
}

std::size_t FindTaggedRecord(std::span<const std::uint8_t, 512> tableSector) {
    std::size_t p = kTaggedRecordsStart;
    // Each step adds a length of at least 1, so the walk ends. A length reaching beyond the sector
    // leaves p at 512 or more, which callers must check before using it as an index.
    while (p < tableSector.size() && tableSector[p] != 0) {
        // A length byte in the last position has no type byte after it: the walk
        // steps past it like any other record that is not of type 3.
        if (p + 1 < tableSector.size() && tableSector[p + 1] == TaggedRecord::kType) return p;
        p += tableSector[p];
    }
    return p;
}

TaggedRecord TaggedRecord::withValues(const std::array<std::uint8_t, kValueCount>& values) {
    TaggedRecord r;
    r.values = values;
    // Copies the 16 letters without the terminating zero; the static_assert at the top ties the
    // literal's length to kNameLength.
    std::copy_n(kProductName, kNameLength, r.name.begin());
    return r;
}

std::optional<TaggedRecord> TaggedRecord::decode(std::span<const std::uint8_t> bytes, std::uint8_t tagConstant) {
    if (bytes.size() < kSize || bytes[0] != kSize || bytes[1] != kType) return std::nullopt;
    TaggedRecord r;
    for (std::size_t i = 0; i < kValueCount; ++i) {
        r.values[i] = static_cast<std::uint8_t>(bytes[kValuesOffset + i] ^ scramble(i, tagConstant));
    }
    std::copy_n(bytes.begin() + kNameOffset, kNameLength, r.name.begin());
    return r;
}

bool TaggedRecord::encode(std::span<std::uint8_t> out, std::uint8_t tagConstant) const {
    if (out.size() < kSize) return false;
    out[0] = static_cast<std::uint8_t>(kSize);
    out[1] = kType;
    for (std::size_t i = 0; i < kValueCount; ++i) {
        out[kValuesOffset + i] = static_cast<std::uint8_t>(values[i] ^ scramble(i, tagConstant));
    }
    std::copy(name.begin(), name.end(), out.begin() + kNameOffset);
    return true;
}

bool PlaceTaggedRecord(std::span<std::uint8_t, 512> tableSector, std::size_t position, const TaggedRecord& record,
                       std::uint8_t tagConstant) {
    // The last position accepted is 512 - 34 = 478. This also turns away the result of a walk that
    // ran to the end of a full sector.
    if (position < kTaggedRecordsStart || position > tableSector.size() - TaggedRecord::kSize) return false;
    return record.encode(tableSector.subspan(position, TaggedRecord::kSize), tagConstant);
}

std::vector<std::uint8_t> BuildAreaLayout(std::uint32_t capacity, std::uint32_t userSectors, std::uint32_t securitySize,
                                          std::uint32_t protectedSize, std::uint32_t freeSize) {
    // The second test also keeps userSectors - protectedSize below from wrapping. The sizes are
    // not otherwise checked against capacity, so the caller must pass ones that fit together.
    if (capacity == 0 || protectedSize > userSectors) return {};
    std::vector<AreaEntry> entries;
    entries.push_back(AreaEntry{userSectors, securitySize, 5, {}});
    if (protectedSize > 0) entries.push_back(AreaEntry{userSectors - protectedSize, protectedSize, 3, {}});
    if (freeSize > 0) entries.push_back(AreaEntry{0, freeSize, 7, {}});

    // One extra 16-byte slot holds the header. With capacity 1000, user space 900, security 100,
    // protected 300 and free 600, the result is 64 bytes: header 999 and 1, then areas at 900, 600
    // and 0.
    std::vector<std::uint8_t> out((entries.size() + 1) * kAreaEntryBytes, 0);
    std::span<std::uint8_t> bytes(out);
    put_be32(bytes, kLayoutHeaderCapacity, capacity - 1U);
    put_be32(bytes, kLayoutHeaderOne, 1U);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].encode(bytes.subspan((i + 1) * kAreaEntryBytes, kAreaEntryBytes));
    }
    return out;
}

namespace {

constexpr std::uint8_t kProtectedType = 3;
constexpr std::uint8_t kSecurityType = 5;

// The table's entry of one type when it has exactly one; counts the entries of every type.
struct TableEntries {
    std::optional<AreaEntry> security;
    std::optional<AreaEntry> protectedArea;
    unsigned securityCount = 0;
    unsigned protectedCount = 0;
    unsigned otherCount = 0;
};

TableEntries tableEntries(const AreaMap& map) {
    TableEntries t;
    const std::span<const std::uint8_t> raw(map.rawTable);
    for (std::size_t i = 0; i < kAreaEntryCount; ++i) {
        // The subspan runs to the end of rawTable; decode reads only its first 16 bytes.
        const std::optional<AreaEntry> e = AreaEntry::decode(raw.subspan(kFirstAreaEntry + i * kAreaEntryBytes));
        if (!e || e->type == 0) continue;
        if (e->type == kSecurityType) {
            ++t.securityCount;
            // With duplicates the last one is kept, so the entry means something only after
            // securityCount has been found to be 1.
            t.security = e;
        } else if (e->type == kProtectedType) {
            ++t.protectedCount;
            t.protectedArea = e;
        } else {
            ++t.otherCount;
        }
    }
    return t;
}

// A security area above a user space of at least one sector, ending at the medium's last sector or before it.
bool securityWithinMedium(const AreaEntry& e, std::uint32_t capacity) {
    // Added in 64 bits because a 32-bit sum could wrap: 0xFFFFFFF0 + 0x20 would become 0x10 and
    // pass. A capacity of 0 fails for every entry.
    return e.start > 0 && e.size > 0 && std::uint64_t{e.start} + e.size <= capacity;
}

}  // namespace

std::optional<TableAreas> SoundTableAreas(const AreaMap& map, const Tag4& vendorSignature) {
    if (!std::equal(vendorSignature.begin(), vendorSignature.end(), map.rawTable.begin() + kTableSignature)) {
        return std::nullopt;
    }
    const TableEntries t = tableEntries(map);
    // Any other non-empty entry, a type-7 one included, makes the table unsound.
    if (t.otherCount != 0 || t.securityCount != 1 || t.protectedCount > 1) return std::nullopt;
    if (!securityWithinMedium(*t.security, map.capacity)) return std::nullopt;
    TableAreas areas{t.security->start, t.security->size, 0};
    if (t.protectedArea) {
        const AreaEntry& p = *t.protectedArea;
        // The size is compared before the subtraction, so that cannot wrap. With 900 user sectors
        // and a size of 300, the start must be 600.
        if (p.size == 0 || p.size > areas.userSectors || p.start != areas.userSectors - p.size) return std::nullopt;
        areas.protectedSectors = p.size;
    }
    return areas;
}

std::optional<UserSpace> SetupUserSpace(const AreaMap& map, const Tag4& vendorSignature) {
    if (const std::optional<TableAreas> sound = SoundTableAreas(map, vendorSignature)) {
        return UserSpace{sound->userSectors, sound->securitySectors};
    }
    const TableEntries t = tableEntries(map);
    // Reached for tables that are not sound, even without the signature, so the entry must meet a
    // stricter rule: it has to end exactly at the capacity. With capacity 1000, start 900 and size
    // 100 pass, while size 50 falls through to the allocation unit.
    if (t.securityCount == 1 && securityWithinMedium(*t.security, map.capacity) &&
        std::uint64_t{t.security->start} + t.security->size == map.capacity) {
        return UserSpace{t.security->start, t.security->size};
    }
    // The capacity must exceed the unit so that at least one user sector remains: 1000 sectors
    // with a unit of 64 give 936 and 64.
    if (map.allocationUnit == 0 || map.capacity <= map.allocationUnit) return std::nullopt;
    return UserSpace{map.capacity - map.allocationUnit, map.allocationUnit};
}

bool TakeSetupUserSpace(AreaMap& map, const Tag4& vendorSignature) {
    if (SoundTableAreas(map, vendorSignature)) return true;
    const std::optional<UserSpace> space = SetupUserSpace(map, vendorSignature);
    if (!space) return false;
    // Only the slots, flags and first start change. rawTable keeps the drive's own bytes, so
    // SoundTableAreas still rejects this map afterwards, and code that needs the new division must
    // read type5.
    map.type5 = AreaEntry{space->userSectors, space->securitySectors, kSecurityType, {}};
    map.hasSecurity = true;
    map.type3 = AreaEntry{};
    map.hasProtected = false;
    map.firstAreaStart = space->userSectors;
    return true;
}

}  // namespace qv
