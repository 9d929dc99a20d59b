#include "lang/LanguageLine.h"

#include <algorithm>

namespace qv {
namespace {

// Drops leading and trailing characters up to and including the blank.
std::u16string_view trimBlanks(std::u16string_view s) {
    while (!s.empty() && s.front() <= u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() <= u' ') s.remove_suffix(1);
    return s;
}

// Replaces every occurrence, scanning left to right; a replacement is not
// scanned again.
std::u16string replaceAll(std::u16string_view text, std::u16string_view from, std::u16string_view to) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t hit = text.find(from, at);
        if (hit == std::u16string_view::npos) break;
        out.append(text.substr(at, hit - at));
        out.append(to);
        at = hit + from.size();
    }
    if (at < text.size()) out.append(text.substr(at));
    return out;
}

constexpr std::u16string_view kCrLf = u"\r\n";

std::u16string resolveEscapes(std::u16string text) {
    // The two four-character escapes first, leftmost first, each giving one line break.
    for (;;) {
        std::size_t a = text.find(u"\\n\\r");
        std::size_t b = text.find(u"\\r\\n");
        std::size_t hit = std::min(a, b);
        if (hit == std::u16string::npos) break;
        text.replace(hit, 4, kCrLf);
    }
    text = replaceAll(text, u"\\n", kCrLf);
    text = replaceAll(text, u"\\r", kCrLf);
    return replaceAll(text, u"\\\"", u"\"");
}

}  // namespace

std::optional<LanguageLine> parseLanguageLine(std::u16string_view line) {
    std::size_t eq = line.find(u'=');
    // A key needs at least two characters before the "=".
    if (eq == std::u16string_view::npos || eq < 2) return std::nullopt;

    std::u16string_view key = trimBlanks(line.substr(0, eq));
    std::u16string_view text = trimBlanks(line.substr(eq + 1));
    if (key.empty() || text.empty()) return std::nullopt;

    if (text.front() == u'"') text.remove_prefix(1);
    if (!text.empty() && text.back() == u'"') text.remove_suffix(1);

    LanguageLine parsed;
    parsed.key.assign(key);
    for (char16_t& c : parsed.key) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    parsed.text = resolveEscapes(std::u16string(text));
    return parsed;
}

std::u16string fitToRoom(std::u16string text, std::size_t room) {
    std::size_t limit = room == 0 ? 0 : room - 1;
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    // Keep a surrogate pair whole: drop its high half when the low half is cut off.
    if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
    text.resize(cut);
    return text;
}

bool parseLanguageLineFor(std::u16string_view line, MessageKey key, std::u16string& destination, std::size_t room) {
    auto parsed = parseLanguageLine(line);
    if (!parsed || parsed->key != key.name()) return false;
    destination = fitToRoom(std::move(parsed->text), room);
    return true;
}

}  // namespace qv
