#pragma once
// Comparison of a typed password with the one decoded from a drive's block.
#include <cstdint>
#include <span>

#include "security/SecurityRecord.h"

namespace qv {

// True when typed (the typed text in the system code page, without a
// terminator) is the record's password: the stored bytes up to the first
// zero byte (at most 32), every byte counting, case included. The length
// byte and the bytes after the terminator do not count, so a block another
// writer filled differently still opens.
// An empty typed password, one holding a zero byte, or a record without a
// password never matches.
// The bytes are compared in constant time over the whole 32-byte field.
bool passwordsMatch(const SecurityRecord& record, std::span<const std::uint8_t> typed);

}  // namespace qv
