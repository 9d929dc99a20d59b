#pragma once
// The line format of a language file: KEY = "text". The key is trimmed and
// upper-cased; the text is trimmed, loses one leading and one trailing double
// quote, and has its escapes resolved ("\n", "\r", "\r\n" and "\n\r" give
// CR LF; "\"" gives a double quote).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lang/MessageKey.h"

namespace qv {

struct LanguageLine {
    std::u16string key;
    std::u16string text;
};

// nullopt for a line that carries no text: no "=", "=" as its first or second
// character, or an empty key or text after trimming.
std::optional<LanguageLine> parseLanguageLine(std::u16string_view line);

// Cuts a text to fit a room of `room` UTF-16 units including the terminating
// zero; never leaves half of a surrogate pair behind.
std::u16string fitToRoom(std::u16string text, std::size_t room);

// Parses the line and, when its key equals `key`, copies its text (cut to
// `room`) into `destination`. Returns whether the destination was set.
bool parseLanguageLineFor(std::u16string_view line, MessageKey key, std::u16string& destination, std::size_t room);

}  // namespace qv
