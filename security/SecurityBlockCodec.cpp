/*
 * Turns a record's password, hint and reserved bytes into a 512-byte block and back. Encoding
 * writes one layout, version 0x58, while decoding picks a reader by the plain version byte and
 * fills the same record from one of three layouts, or with a placeholder when the version is
 * unknown. The random byte R undoes the header lengths, those lengths decide how much of each
 * region is read, and the selector decides where the regions start. A length above its field
 * becomes 0, which keeps the reads in bounds for whatever bytes the block holds.
 */
#include "security/SecurityBlockCodec.h"

#include <algorithm>
#include <random>

#include "security/AesCipher.h"
#include "util/Secret.h"

namespace qv {
namespace {

// Header offsets.
constexpr std::size_t kTagAt = 0;
constexpr std::size_t kRandomAt = 1;
constexpr std::size_t kPasswordLengthAt = 2;
constexpr std::size_t kHintLengthAt = 3;
constexpr std::size_t kSelectorAt = 7;
constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kMarkerAt = 9;
constexpr std::size_t kReservedLengthAt = 10;

// Region offsets relative to the placement start (version 0x58).
constexpr std::size_t kPasswordRegionBytes = 64;
constexpr std::size_t kHintRegionAt = 64;
constexpr std::size_t kReservedRegionAt = 128;

// Versions 0x28/0x38: where the reserved field sits.
constexpr std::size_t kPlainReservedLowAt = 448;  // selector 0 (or unknown)
constexpr std::size_t kPlainReservedHighAt = 64;  // selectors 1 and 2

// Version 0: byte 256 + i holds the position of password byte i.
constexpr std::size_t kIndexTableAt = 256;

constexpr std::size_t kCipherChunk = 32;
constexpr unsigned kKeyBits = 256;

// Stands for a block whose version this program does not know; its password
// holds control and high-bit bytes that no typed password contains.
constexpr std::uint8_t kPlaceholderLength = 28;
constexpr std::uint8_t kPlaceholderMarker = 0x88;
constexpr std::array<std::uint8_t, 11> kPlaceholderPattern = {0x01, 0x9F, 0x02, 0xE7, 0x1B, 0x80,
                                                              0x07, 0xFE, 0x10, 0xC3, 0x7F};

// The furthest placement, selector 2, ends at 192 + 128 + 64 = 384, so the regions of version 0x58
// fit in the block wherever they start.
static_assert(192 + kReservedRegionAt + kReservedFieldBytes <= kSecurityBlockBytes);
static_assert(kPlainReservedLowAt + kReservedFieldBytes <= kSecurityBlockBytes);
static_assert(kIndexTableAt + kPasswordFieldBytes <= kSecurityBlockBytes);
static_assert(kPasswordRegionBytes == 2 * kCipherChunk);

// A selector read from a drive may hold any value; the default maps unknown ones to 64, so the
// result is one of three bounded starts.
std::size_t placementStart(std::uint8_t selector) {
    switch (selector) {
        case 1: return 128;
        case 2: return 192;
        default: return 64;
    }
}

// Gives 0 for 0 and 32 for 1 to 32, so an empty password skips the cipher altogether.
std::size_t roundUpToChunk(std::size_t length) { return (length + kCipherChunk - 1) / kCipherChunk * kCipherChunk; }

// Writes count bytes of source into the block from at, each stored with R at i.
void storeRegion(SecurityBlock& block, std::size_t at, std::span<const std::uint8_t> source, std::size_t count,
                 std::uint8_t r) {
    for (std::size_t i = 0; i < count; ++i) block[at + i] = storeWithR(source[i], r, i);
}

// Reads count bytes of the block from at into a zeroed field.
template <std::size_t N>
void readRegion(const SecurityBlock& block, std::size_t at, std::size_t count, std::uint8_t r,
                std::array<std::uint8_t, N>& field) {
    // Clearing the whole field first removes the tail of a longer value decoded earlier.
    field.fill(0);
    for (std::size_t i = 0; i < count && i < N && at + i < block.size(); ++i) {
        field[i] = readWithR(block[at + i], r, i);
    }
}

// An oversized length becomes 0, not the limit: 40 against 32 reads as no password rather than a
// cut one.
std::uint8_t capped(std::uint8_t value, std::size_t limit) { return value > limit ? 0 : value; }

void decodeHeader(SecurityRecord& record) {
    const auto& b = record.securityBlock;
    const std::uint8_t r = b[kRandomAt];
    record.blockTag = b[kTagAt];
    record.randomByte = r;
    record.versionMarker = b[kVersionAt];
    record.passwordLength = capped(readWithR(b[kPasswordLengthAt], r), kPasswordFieldBytes);
    record.markerByte = readWithR(b[kMarkerAt], r);
    record.reservedLength = capped(readWithR(b[kReservedLengthAt], r), kReservedFieldBytes);
}

void copyReservedToCopy(SecurityRecord& record) {
    record.reservedCopy.fill(0);
    std::copy_n(record.reserved.begin(), record.reservedLength, record.reservedCopy.begin());
}

void decodePlain(SecurityRecord& record) {
    decodeHeader(record);
    const auto& b = record.securityBlock;
    const std::uint8_t r = record.randomByte;
    const std::uint8_t selector = b[kSelectorAt];
    readRegion(b, placementStart(selector), record.passwordLength, r, record.password);
    // The reserved field keeps clear of the password: with selectors 1 and 2 the password starts
    // at 128 or 192, past 64..127, while with selector 0 it takes up to 64..95 and the field sits
    // at 448.
    const std::size_t reservedAt = (selector == 1 || selector == 2) ? kPlainReservedHighAt : kPlainReservedLowAt;
    readRegion(b, reservedAt, record.reservedLength, r, record.reserved);
    copyReservedToCopy(record);
}

void decodeCurrent(SecurityRecord& record, CipherKey key) {
    decodeHeader(record);
    const auto& b = record.securityBlock;
    const std::uint8_t r = record.randomByte;
    const std::size_t off = placementStart(b[kSelectorAt]);
    record.hintLength = capped(readWithR(b[kHintLengthAt], r), kHintFieldBytes);

    record.password.fill(0);
    // passwordLength is at most 32 after capping, so this is 0 or 32 and the single chunk in plain
    // holds the result.
    const std::size_t cipherBytes = roundUpToChunk(record.passwordLength);
    if (cipherBytes > 0) {
        SecretBytes<kCipherChunk> plain;
        AesCipher aes;
        aes.SetCipherKey(key, kKeyBits);
        const auto region = std::span<const std::uint8_t>(b).subspan(off, cipherBytes);
        // When decryption fails the password stays all zero beside a non-zero length, and
        // passwordsMatch then refuses any typed text.
        if (aes.DecryptBuffer(plain.span(), region, cipherBytes)) {
            std::copy_n(plain.span().begin(), kPasswordFieldBytes, record.password.begin());
        }
    }

    readRegion(b, off + kHintRegionAt, record.hintLength, r, record.hint);
    readRegion(b, off + kReservedRegionAt, record.reservedLength, r, record.reserved);
    copyReservedToCopy(record);
    record.hintDisplay.fill(0);
    std::copy_n(record.hint.begin(), record.hintLength, record.hintDisplay.begin());
}

void decodeIndexed(SecurityRecord& record) {
    const auto& b = record.securityBlock;
    const std::uint8_t r = b[kRandomAt];
    record.blockTag = b[kTagAt];
    record.randomByte = r;
    record.versionMarker = b[kVersionAt];
    // The length is not bounded by the block itself; above the field it means no password.
    record.passwordLength = capped(readWithR(b[kPasswordLengthAt], r), kPasswordFieldBytes);
    record.password.fill(0);
    for (std::size_t i = 0; i < record.passwordLength; ++i) {
        const std::size_t position = b[kIndexTableAt + i];  // 0..255, always inside the block
        record.password[i] = readWithR(b[position], r);
    }
}

}  // namespace

bool IsPlaceholderRecord(const SecurityRecord& record) {
    return record.passwordLength == kPlaceholderLength && record.markerByte == kPlaceholderMarker &&
           std::equal(kPlaceholderPattern.begin(), kPlaceholderPattern.end(), record.password.begin());
}

namespace {

// The layout of an unknown version cannot be read, so only the version byte is taken from the
// block. The non-zero length makes the record count as having a password, instead of passing for a
// drive with none set.
void decodePlaceholder(SecurityRecord& record) {
    record.versionMarker = record.securityBlock[kVersionAt];
    record.passwordLength = kPlaceholderLength;
    record.markerByte = kPlaceholderMarker;
    record.password.fill(0);
    std::copy(kPlaceholderPattern.begin(), kPlaceholderPattern.end(), record.password.begin());
    std::copy(kPlaceholderPattern.begin(), kPlaceholderPattern.end(), record.reserved.begin());
}

}  // namespace

// Wraps modulo 256: for value 3 with R = 5 at i = 0 the sum 5 is odd, so 3 - 5 gives 254;
// readWithR adds 5 again, and 259 wraps to 3.
std::uint8_t storeWithR(std::uint8_t value, std::uint8_t r, std::size_t i) {
    const bool even = ((r + i) % 2) == 0;
    return static_cast<std::uint8_t>(even ? value + r : value - r);
}

std::uint8_t readWithR(std::uint8_t stored, std::uint8_t r, std::size_t i) {
    const bool even = ((r + i) % 2) == 0;
    return static_cast<std::uint8_t>(even ? stored - r : stored + r);
}

BlockLayout drawBlockLayout(std::uint64_t seedSeconds) {
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(seedSeconds % 0x7FFFFFFFu));
    BlockLayout layout;
    // R is drawn before the selector; swapping the two draws would change the layout a seed gives.
    // The remainder by 255 leaves 254 as the highest value, the limit EncodeSecurityBlock accepts.
    layout.randomByte = static_cast<std::uint8_t>(generator() % 255);
    layout.selector = static_cast<std::uint8_t>(generator() % 3);
    return layout;
}

bool EncodeSecurityBlock(SecurityRecord& record, CipherKey key, BlockLayout layout) {
    // Lengths are checked before anything is copied, because copy_n and storeRegion below rely on
    // them.
    if (record.passwordLength > kPasswordFieldBytes || record.hintLength > kHintFieldBytes ||
        record.reservedLength > kReservedFieldBytes || layout.randomByte > 254 || layout.selector > 2) {
        return false;
    }
    const std::uint8_t r = layout.randomByte;
    const std::size_t off = placementStart(layout.selector);

    SecretBytes<kPasswordRegionBytes> region;  // zero-filled: padding and the empty password
    std::copy_n(record.password.begin(), record.passwordLength, region.span().begin());
    // Encryption runs in the local region before the block is touched, so a cipher failure returns
    // with the record as it was.
    const std::size_t cipherBytes = roundUpToChunk(record.passwordLength);
    if (cipherBytes > 0) {
        AesCipher aes;
        if (!aes.SetCipherKey(key, kKeyBits)) return false;
        if (!aes.EncryptBuffer(region.span(), region.span(), cipherBytes)) return false;
    }

    auto& b = record.securityBlock;
    // The block is cleared first so that bytes of its former contents do not survive between the
    // new fields.
    secureWipe(b);
    b[kTagAt] = kSecurityBlockTag;
    b[kRandomAt] = r;
    b[kSelectorAt] = layout.selector;
    b[kVersionAt] = kVersionCurrent;
    b[kPasswordLengthAt] = storeWithR(record.passwordLength, r);
    b[kHintLengthAt] = storeWithR(record.hintLength, r);
    b[kMarkerAt] = storeWithR(record.markerByte, r);
    b[kReservedLengthAt] = storeWithR(record.reservedLength, r);
    std::copy(region.span().begin(), region.span().end(), b.begin() + static_cast<std::ptrdiff_t>(off));
    storeRegion(b, off + kHintRegionAt, record.hint, record.hintLength, r);
    storeRegion(b, off + kReservedRegionAt, record.reserved, record.reservedLength, r);

    record.blockTag = kSecurityBlockTag;
    record.randomByte = r;
    return true;
}

bool EncodeSecurityBlock(SecurityRecord& record, CipherKey key, std::uint64_t seedSeconds) {
    return EncodeSecurityBlock(record, key, drawBlockLayout(seedSeconds));
}

void DecodeSecurityBlock(SecurityRecord& record, CipherKey key) {
    // The version byte is not stored with R, so it can be read before anything is decoded. An
    // all-zero block, which the slot search hands back for a free slot, takes version 0 and
    // decodes to length 0, no password.
    switch (record.securityBlock[kVersionAt]) {
        case kVersionCurrent: decodeCurrent(record, key); break;
        case kVersionPlainA:
        case kVersionPlainB: decodePlain(record); break;
        case kVersionIndexed: decodeIndexed(record); break;
        default: decodePlaceholder(record); break;
    }
}

}  // namespace qv
