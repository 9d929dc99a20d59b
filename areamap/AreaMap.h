#pragma once
// The drive's area table and capacity reply, decoded into the per-drive
// AreaMap, and the small records written back into the table: the tagged
// type-3 record and the layout sent with SetAreaLayout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "util/Config.h"

namespace qv {

inline constexpr std::size_t kAreaTableBytes = 512;
inline constexpr std::size_t kAreaEntryBytes = 16;
inline constexpr std::size_t kAreaEntryCount = 7;
inline constexpr std::size_t kFirstAreaEntry = 16;       // entries at 16, 32, ..., 112
inline constexpr std::size_t kTaggedRecordsStart = 128;  // tagged records up to byte 511
inline constexpr std::size_t kRawTableBytes = 256;

// One 16-byte area entry: start sector, size in sectors, type, seven attribute bytes.
struct AreaEntry {
    static constexpr std::size_t kSize = 16;
    static constexpr std::size_t kStart = 0;       // big-endian 32-bit
    static constexpr std::size_t kLength = 4;      // big-endian 32-bit
    static constexpr std::size_t kType = 8;        // 0 = empty entry
    static constexpr std::size_t kAttributes = 9;  // 7 bytes

    std::uint32_t start = 0;
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::array<std::uint8_t, 7> attributes{};

    // nullopt when fewer than 16 bytes are given.
    static std::optional<AreaEntry> decode(std::span<const std::uint8_t> bytes);
    // Writes 16 bytes; false (nothing written) when the destination is shorter.
    bool encode(std::span<std::uint8_t> out) const;

    bool operator==(const AreaEntry&) const = default;
};
static_assert(AreaEntry::kAttributes + 7 == AreaEntry::kSize);

// Three values packed into attribute byte 0 of a type-1 entry.
struct Type1Values {
    std::uint32_t unitBytes = 0;  // (bits 6-7 + 1) x 134,217,728
    std::uint32_t low = 0;        // bits 0-2
    std::uint32_t mid = 0;        // bits 3-5, plus 1

    bool operator==(const Type1Values&) const = default;
};

// The decoded capacity reply and area table of one drive.
struct AreaMap {
    std::uint32_t capacity = 0;           // last sector + 1
    std::uint32_t firstAreaStart = 0;     // smallest start among non-empty entries
    std::uint32_t allocationUnit = 0;     // sectors; 0: the drive gave no usable reply
    std::uint32_t allocationUnitMiB = 0;  // allocationUnit / 2048
    std::array<std::uint8_t, kRawTableBytes> rawTable{};
    bool tableValid = false;    // signature matched and firstAreaStart != 0
    bool hasProtected = false;  // type 3
    bool hasType1 = false;
    bool hasType4 = false;
    bool hasSecurity = false;  // type 5
    bool hasType6 = false;
    bool hasFree = false;  // type 7
    AreaEntry type1;
    Type1Values type1Values;
    AreaEntry type2;
    AreaEntry type3;  // Protected Area
    AreaEntry type4;
    AreaEntry type5;  // security area; its start is the total user space
    AreaEntry type6;
    AreaEntry type7;  // Free Area (not entered by the setup run)

    // The slot of an area type 1..7; nullptr for any other type.
    AreaEntry* slot(std::uint8_t type);
    const AreaEntry* slot(std::uint8_t type) const;
};

// Decodes the two replies into map. A table without the vendor signature
// changes only the capacity fields and rawTable; slots the new table lacks keep
// what an earlier parse left (clear the map first for a fresh read-out).
void ParseAreaMap(AreaMap& map, std::span<const std::uint8_t, 512> capacityReply,
                  std::span<const std::uint8_t, 512> tableSector, const Tag4& vendorSignature);

// The areas a table gives, when it is one the program can work with: the
// vendor signature, no entry but one security area (type 5) and at most one
// Protected Area (type 3), the security area within the medium above a user
// space of at least one sector, and the Protected Area, when there is one, not
// empty and ending where the security area starts. Read from rawTable and the
// capacity, so slots an earlier parse left behind play no part. nullopt for
// any other table (a damaged one, or one never written).
struct TableAreas {
    std::uint32_t userSectors = 0;       // start of the security area: both data areas lie below it
    std::uint32_t securitySectors = 0;   // size of the security area
    std::uint32_t protectedSectors = 0;  // 0 without a Protected Area
    std::uint32_t freeSectors() const { return userSectors - protectedSectors; }
    bool operator==(const TableAreas&) const = default;
};
std::optional<TableAreas> SoundTableAreas(const AreaMap& map, const Tag4& vendorSignature);

// The user space and security area a setup divides: the sound table's, or the
// type-5 entry's when it alone is whole (lies within the medium and ends at
// its last sector); otherwise the controller's capacity is the truth and the
// last allocation unit of the medium is the security area. nullopt when the
// capacity reply gives neither.
struct UserSpace {
    std::uint32_t userSectors = 0;
    std::uint32_t securitySectors = 0;
    bool operator==(const UserSpace&) const = default;
};
std::optional<UserSpace> SetupUserSpace(const AreaMap& map, const Tag4& vendorSignature);

// Makes the map of a drive whose table is not sound describe the user space
// SetupUserSpace gives, without a Protected Area, so the setup pages size and
// divide it. A sound table leaves the map as it is. False when there is no
// user space to give.
bool TakeSetupUserSpace(AreaMap& map, const Tag4& vendorSignature);

// Position of the type-3 tagged record, or where the walk over the records
// stopped: the first zero length byte, or a position of 512 or more.
std::size_t FindTaggedRecord(std::span<const std::uint8_t, 512> tableSector);

// The tagged type-3 record: 16 scrambled values, then the product name.
struct TaggedRecord {
    static constexpr std::uint8_t kType = 3;
    static constexpr std::size_t kValuesOffset = 2;
    static constexpr std::size_t kValueCount = 16;
    static constexpr std::size_t kNameOffset = kValuesOffset + kValueCount;
    static constexpr std::size_t kNameLength = 16;  // "Dravik Quenvault", no terminator
    static constexpr std::size_t kSize = kNameOffset + kNameLength;

    std::array<std::uint8_t, kValueCount> values{};  // unscrambled, each 0..254
    std::array<char, kNameLength> name{};

    // A record carrying the product name.
    static TaggedRecord withValues(const std::array<std::uint8_t, kValueCount>& values);
    // nullopt when the bytes are short or do not hold a type-3 record of length 34.
    static std::optional<TaggedRecord> decode(std::span<const std::uint8_t> bytes, std::uint8_t tagConstant);
    // Writes 34 bytes; false (nothing written) when the destination is shorter.
    bool encode(std::span<std::uint8_t> out, std::uint8_t tagConstant) const;

    bool operator==(const TaggedRecord&) const = default;
};
static_assert(TaggedRecord::kSize == 34);

// Writes record at position of the table sector (a record found there is
// overwritten in place; later bytes stay). False, nothing written, when the
// position is below 128 or the record would not end by byte 512.
bool PlaceTaggedRecord(std::span<std::uint8_t, 512> tableSector, std::size_t position, const TaggedRecord& record,
                       std::uint8_t tagConstant);

// The SetAreaLayout payload: a header (capacity - 1, then 1), the type-5 entry
// (start = userSectors, the space below the security area), a type-3 entry
// when protectedSize > 0 (start = userSectors - protectedSize) and a type-7
// entry at 0 when freeSize > 0. Its size is the byte count to send; it is empty
// when capacity is 0 or protectedSize exceeds userSectors.
std::vector<std::uint8_t> BuildAreaLayout(std::uint32_t capacity, std::uint32_t userSectors, std::uint32_t securitySize,
                                          std::uint32_t protectedSize, std::uint32_t freeSize);

}  // namespace qv
