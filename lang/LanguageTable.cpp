/*
 * Holds one text per key. Language-file lines are laid over the built-in texts, and the row found
 * for a key picks both the entry and its room.
 */
#include "lang/LanguageTable.h"

#include "lang/LanguageLine.h"
#include "lang/TextCodec.h"

namespace qv {

LanguageTable::LanguageTable() { reset(); }

void LanguageTable::reset() {
    for (std::size_t i = 0; i < kLanguageKeys.size(); ++i) texts_[i] = std::u16string(kLanguageKeys[i].builtin);
}

std::string LanguageTable::utf8(MessageKey key) const { return utf16ToUtf8(text(key)); }

bool LanguageTable::mappingLanguage(std::u16string_view line) {
    auto parsed = parseLanguageLine(line);
    if (!parsed) return false;
    auto index = languageKeyIndex(parsed->key);
    if (!index) return false;
    texts_[*index] = fitToRoom(std::move(parsed->text), kLanguageKeys[*index].room);
    return true;
}

void LanguageTable::mapLines(std::span<const std::u16string> lines) {
    // A line that sets nothing is passed over; of two lines for one key, the later wins.
    for (const auto& line : lines) mappingLanguage(line);
}

}  // namespace qv
