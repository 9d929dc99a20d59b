#pragma once
// Comparison of a typed password with the one decoded from a drive's block.
#include <cstdint>
#include <span>

#include "security/SecurityRecord.h"

namespace qv {

// True when typed (the typed text in the system code page, without a
// terminator) is the record's password: the same non-zero length as
// passwordLength and the same bytes, every byte counting, case included.
// An empty typed password, one holding a zero byte, or a record without a
// password never matches.
// The bytes are compared in constant time over the whole 32-byte field.
bool passwordsMatch(const SecurityRecord& record, std::span<const std::uint8_t> typed);

}  // namespace qv
