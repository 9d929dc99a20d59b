#pragma once
// The table of 71 keyed texts the main window shows. It starts with the
// built-in texts; language files are laid over it line by line, so a key a
// file lacks keeps the text it had.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lang/LanguageKeys.h"
#include "lang/MessageKey.h"

namespace qv {

class LanguageTable {
public:
    LanguageTable();

    // The current text of a key.
    const std::u16string& text(MessageKey key) const { return texts_[key.index()]; }
    std::string utf8(MessageKey key) const;

    // Parses one line of a language file; when its key is one of the 71,
    // its text (cut to the key's room) replaces the entry's. Returns whether
    // an entry was set.
    bool mappingLanguage(std::u16string_view line);

    // Gives every line, in order, to mappingLanguage.
    void mapLines(std::span<const std::u16string> lines);

    // Back to the built-in texts.
    void reset();

private:
    std::array<std::u16string, kLanguageKeyCount> texts_;
};

}  // namespace qv
