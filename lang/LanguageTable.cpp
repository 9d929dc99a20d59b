#include "lang/LanguageTable.h"

#include <stdexcept>

#include "lang/LanguageLine.h"
#include "lang/TextCodec.h"

namespace qv {

LanguageTable::LanguageTable() { reset(); }

void LanguageTable::reset() {
    for (std::size_t i = 0; i < kLanguageKeys.size(); ++i) texts_[i] = std::u16string(kLanguageKeys[i].builtin);
}

const std::u16string& LanguageTable::text(std::u16string_view key) const {
    auto index = languageKeyIndex(key);
    if (!index) throw std::out_of_range("unknown language key " + utf16ToUtf8(key));
    return texts_[*index];
}

std::string LanguageTable::utf8(std::u16string_view key) const { return utf16ToUtf8(text(key)); }

bool LanguageTable::mappingLanguage(std::u16string_view line) {
    auto parsed = parseLanguageLine(line);
    if (!parsed) return false;
    auto index = languageKeyIndex(parsed->key);
    if (!index) return false;
    texts_[*index] = fitToRoom(std::move(parsed->text), kLanguageKeys[*index].room);
    return true;
}

void LanguageTable::mapLines(std::span<const std::u16string> lines) {
    for (const auto& line : lines) mappingLanguage(line);
}

}  // namespace qv
