#pragma once
// The 63 keyed texts of the user interface: each key with its room (UTF-16
// units, the terminating zero included) and its built-in text. Built-in texts
// break lines with a single line feed; a language file's escapes give CR LF.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace qv {

struct LanguageKeySpec {
    std::u16string_view key;
    std::size_t room;
    std::u16string_view builtin;
};

inline constexpr std::size_t kLanguageKeyCount = 63;
// The 25 KLVUI keys come first, then the 37 KLVS keys, in file order.
inline constexpr std::size_t kLanguageUiKeyCount = 25;

extern const std::array<LanguageKeySpec, kLanguageKeyCount> kLanguageKeys;

// Position of a key in kLanguageKeys; exact, case-sensitive match.
std::optional<std::size_t> languageKeyIndex(std::u16string_view key);

}  // namespace qv
