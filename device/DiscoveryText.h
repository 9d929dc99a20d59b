#pragma once
// Text helpers of discovery. Texts are UTF-8 in memory, but their limits are
// counted the way the drive list counts them: in UTF-16 units.
#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// Texts of an entry hold at most this many units (a terminator would make 260).
inline constexpr std::size_t kEntryTextUnits = 259;
inline constexpr std::size_t kParentIdUnits = 256;

// Number of UTF-16 units the text takes (malformed bytes count one each).
std::size_t utf16Length(std::string_view text);

// The longest prefix of text, cut between characters, that takes at most
// maxUnits UTF-16 units.
std::string boundText(std::string_view text, std::size_t maxUnits);

// ASCII letters compared without regard to case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace qv
