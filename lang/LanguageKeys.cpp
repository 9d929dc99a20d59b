/*
 * Finds a key's position by walking the table from its start, nullopt if absent.
 */
#include "lang/LanguageKeys.h"

namespace qv {

std::optional<std::size_t> languageKeyIndex(std::u16string_view key) {
    for (std::size_t i = 0; i < kLanguageKeys.size(); ++i) {
        if (kLanguageKeys[i].key == key) return i;
    }
    return std::nullopt;
}

}  // namespace qv
