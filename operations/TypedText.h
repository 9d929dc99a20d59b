#pragma once
// Typed text as the password page counts and stores it: the view hands over
// UTF-8, the fields' limits count UTF-16 code units, the hint is kept as
// UTF-16 little-endian bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// UTF-16 code units of the text; a malformed byte counts as one unit (U+FFFD).
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);
// The number of UTF-16 code units of the text, counted without a copy (the text may be a password).
std::size_t utf16Units(std::string_view utf8);

// The first maxUnits code units, never splitting a surrogate pair.
std::u16string firstUnits(std::u16string_view text, std::size_t maxUnits);

}  // namespace qv
