#include "helper/CommandFilter.h"

#include <algorithm>

#include "util/Bytes.h"

namespace qv::helper {

namespace {

constexpr std::size_t kVendorBlockBytes = 16;
constexpr std::size_t kTenByteBlock = 10;

// The vendor command block: byte 2 the operation, 8-9 the count (big-endian),
// 12-15 the signature.
constexpr std::size_t kOperationByte = 2;
constexpr std::size_t kCountField = 8;
constexpr std::size_t kSignatureField = 12;

constexpr std::uint32_t kSectorBytes = 512;
constexpr std::uint16_t kMostSectors = 128;  // a transfer of at most 64 KiB

enum class Signature : std::uint8_t { Vendor, Inquiry, FlashStatus };

// How a vendor operation's transfer length is fixed.
enum class Length : std::uint8_t {
    Fixed,         // exactly `bytes`
    Sectors,       // count (1-128) sectors of 512 bytes
    CountedBytes,  // count bytes, at least one
};

struct VendorShape {
    std::uint8_t operation;
    Signature signature;
    DataDirection direction;
    Length length;
    std::uint32_t bytes;  // for Length::Fixed
};

// The operations the program sends, as its command builders make them.
// Operation 0x00 is two commands told apart by their signature: the sector
// write, and the identification inquiry (count 0x80, a 134-byte reply).
constexpr VendorShape kVendorShapes[] = {
    {0x00, Signature::Vendor, DataDirection::ToDevice, Length::Sectors, 0},       // write sectors of an area
    {0x00, Signature::Inquiry, DataDirection::FromDevice, Length::Fixed, 134},    // identification inquiry
    {0x01, Signature::Vendor, DataDirection::FromDevice, Length::Fixed, 12},      // read capacity
    {0x02, Signature::Vendor, DataDirection::ToDevice, Length::CountedBytes, 0},  // set the area layout
    {0x03, Signature::Vendor, DataDirection::FromDevice, Length::Sectors, 0},     // read sectors of an area
    {0x04, Signature::Vendor, DataDirection::ToDevice, Length::Fixed, 12},        // authenticate
    {0x05, Signature::Vendor, DataDirection::FromDevice, Length::Fixed, 2},       // query the area state
    {0x06, Signature::Vendor, DataDirection::ToDevice, Length::Fixed, 12},        // set the area state
    {0x07, Signature::Vendor, DataDirection::FromDevice, Length::Fixed, 16},      // read the device information
    {0x08, Signature::Vendor, DataDirection::FromDevice, Length::Fixed, 2},       // read a challenge
    {0xFE, Signature::FlashStatus, DataDirection::FromDevice, Length::Fixed, 4},  // read the flash status
    {0xFF, Signature::Vendor, DataDirection::ToDevice, Length::Fixed, 12},        // session handshake
};

const Tag4& signatureOf(Signature which, const Config& config) {
    switch (which) {
        case Signature::Inquiry: return config.inquirySignature;
        case Signature::FlashStatus: return config.flashStatusSignature;
        case Signature::Vendor: break;
    }
    return config.vendorSignature;
}

bool lengthFits(const VendorShape& shape, std::uint16_t count, std::uint32_t transferLength) {
    switch (shape.length) {
        case Length::Fixed: return transferLength == shape.bytes;
        case Length::Sectors: return count >= 1 && count <= kMostSectors && transferLength == count * kSectorBytes;
        case Length::CountedBytes: return count >= 1 && transferLength == count;
    }
    return false;
}

bool isPermittedVendorCommand(std::span<const std::uint8_t> cdb, DataDirection direction, std::uint32_t transferLength,
                              const Config& config) {
    if (cdb.size() != kVendorBlockBytes) return false;
    const std::uint16_t count = get_be16(cdb, kCountField);
    const auto signature = cdb.subspan(kSignatureField);
    return std::ranges::any_of(kVendorShapes, [&](const VendorShape& shape) {
        return shape.operation == cdb[kOperationByte] && shape.direction == direction &&
               lengthFits(shape, count, transferLength) &&
               std::ranges::equal(signature, signatureOf(shape.signature, config));
    });
}

}  // namespace

bool isPermittedCommand(std::span<const std::uint8_t> cdb, DataDirection direction, std::uint32_t transferLength,
                        const Config* config) {
    if (cdb.empty()) return false;
    switch (cdb[0]) {
        case kVendorOperation:
            return config != nullptr && isPermittedVendorCommand(cdb, direction, transferLength, *config);
        case kRead10: return cdb.size() == kTenByteBlock && direction == DataDirection::FromDevice;
        case kWrite10: return cdb.size() == kTenByteBlock && direction != DataDirection::FromDevice;
        case kReadCapacity10: return cdb.size() == kTenByteBlock && direction == DataDirection::FromDevice;
        case kSynchronizeCache10: return cdb.size() == kTenByteBlock && direction == DataDirection::None;
        default: return false;
    }
}

}  // namespace qv::helper
