#pragma once
// Encoding and decoding of the 512-byte security block that the drive keeps in
// one slot of its security area.
//
// Layout (R = byte 1). A value "stored with R" is written as value + R when R
// is even and value - R when R is odd (modulo 256); "stored with R at i" (byte
// i of a region) uses the parity of R + i instead.
//   0      tag, 3
//   1      R, 0..254
//   2      password length, stored with R
//   3      hint length, stored with R (version 0x58)
//   4..6   0
//   7      placement selector: regions start at 64, 128 or 192 (other values: 64)
//   8      version marker: 0x58 is written; 0x28, 0x38 and 0 are read as well
//   9      marker byte, stored with R
//   10     reserved-field length, stored with R
// Version 0x58, off = placement start:
//   off..off+63      password, zero-padded, AES-256-ECB over its length rounded up to 32
//   off+64..off+127  hint bytes (UTF-16LE), stored with R at i
//   off+128..+191    reserved bytes, stored with R at i
// Versions 0x28/0x38: the password stored with R at i from off; the reserved
//   field stored with R at i from 448 (selector 0) or 64 (selectors 1 and 2).
// Version 0: password byte i is the block byte at the position held in byte
//   256 + i, read back with R's parity.
#include <cstdint>
#include <span>

#include "security/SecurityRecord.h"

namespace qv {

inline constexpr std::uint8_t kSecurityBlockTag = 3;  // the Protected Area's area type
inline constexpr std::uint8_t kAuxiliaryBlockTag = 5;
inline constexpr std::uint8_t kVersionCurrent = 0x58;
inline constexpr std::uint8_t kVersionPlainA = 0x28;
inline constexpr std::uint8_t kVersionPlainB = 0x38;
inline constexpr std::uint8_t kVersionIndexed = 0;
inline constexpr std::uint8_t kMarkerWritten = 0xFF;

// True when the record is the placeholder an unknown block version decodes
// to: it stands for a password nobody can type, and matches none.
bool IsPlaceholderRecord(const SecurityRecord& record);
inline constexpr std::uint8_t kReservedLengthWritten = 18;

using CipherKey = std::span<const std::uint8_t, 32>;

// R and the placement selector of a freshly encoded block.
struct BlockLayout {
    std::uint8_t randomByte = 0;  // 0..254
    std::uint8_t selector = 0;    // 0..2
};

// The layout drawn from a pseudo-random generator seeded with seedSeconds
// (the current time in seconds in the program). Layout only hides where the
// fields sit; it protects nothing, the password is protected by the cipher.
BlockLayout drawBlockLayout(std::uint64_t seedSeconds);

// Fills record.securityBlock (version 0x58) from password, passwordLength,
// hint, hintLength, reserved, reservedLength and markerByte, and sets blockTag
// and randomByte. False, with the record untouched, when a length exceeds its
// field (password 32, hint 64, reserved 64) or randomByte/selector are out of range.
bool EncodeSecurityBlock(SecurityRecord& record, CipherKey key, BlockLayout layout);
bool EncodeSecurityBlock(SecurityRecord& record, CipherKey key, std::uint64_t seedSeconds);

// Fills the decoded fields from record.securityBlock. Any block bytes are
// accepted; nothing is read or written outside the block and the fields.
void DecodeSecurityBlock(SecurityRecord& record, CipherKey key);

// Helpers of the "stored with R" rules, exposed for tests and tools.
std::uint8_t storeWithR(std::uint8_t value, std::uint8_t r, std::size_t i = 0);
std::uint8_t readWithR(std::uint8_t stored, std::uint8_t r, std::size_t i = 0);

}  // namespace qv
