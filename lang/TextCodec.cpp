/*
 * Turns the bytes of a language file into UTF-16 text and lines, and carries texts between UTF-16,
 * UTF-8 and a code page. decodeTextFile picks the decoder by the leading mark, and splitLines cuts
 * decoded text up. The UTF decoding here puts U+FFFD for malformed input and goes on, whereas
 * encodeCodePage reports a CodecError. A code page name must pass plainCodePageName before it
 * reaches the code-page calls. No state is kept between calls.
 */
#include "lang/TextCodec.h"

#include "lang/CodePages.h"
#include "util/Secret.h"

namespace qv {
namespace {

// Checks only the form of the name, not whether the system knows it. Characters are compared by
// ASCII range, so the locale has no say.
bool plainCodePageName(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                  c == '.' || c == ':';
        if (!ok) return false;
    }
    return true;
}

// bigEndian tells which byte of a pair is the high one: U+0041 is read from 41 00 when it is false
// and from 00 41 when it is true. Units are copied as they stand, lone surrogates included.
void appendUtf16Le(std::u16string& out, std::span<const std::uint8_t> bytes, bool bigEndian) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned hi = bigEndian ? bytes[i] : bytes[i + 1];
        unsigned lo = bigEndian ? bytes[i + 1] : bytes[i];
        out.push_back(static_cast<char16_t>((hi << 8) | lo));
    }
    // The loop takes whole pairs only, so an odd last byte is left over; it shows as one U+FFFD
    // instead of vanishing.
    if (bytes.size() % 2 != 0) out.push_back(kReplacementCharacter);
}

}  // namespace

bool isUsableCodePage(std::string_view name) { return plainCodePageName(name) && codePageKnown(std::string(name)); }

std::string chooseCodePage(std::string_view configured) {
    return isUsableCodePage(configured) ? std::string(configured) : std::string(kDefaultCodePage);
}

std::optional<std::u16string> decodeTextFile(std::span<const std::uint8_t> bytes, std::string_view codePage) {
    // The marks are tried before codePage is looked at, so a marked file decodes whatever name was
    // given.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        return utf8ToUtf16({reinterpret_cast<const char*>(bytes.data()) + 3, bytes.size() - 3});
    }
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        std::u16string text;
        appendUtf16Le(text, bytes.subspan(2), false);
        return text;
    }
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        std::u16string text;
        appendUtf16Le(text, bytes.subspan(2), true);
        return text;
    }
    if (!plainCodePageName(codePage)) return std::nullopt;
    return decodeCodePage(std::string(codePage), bytes);
}

std::vector<std::u16string> splitLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.emplace_back(text.substr(start, i - start));
            // CR LF is stepped over as one break, or it would add an empty line: "a\r\n\r\nb"
            // gives "a", "" and "b".
            i += (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto b0 = static_cast<unsigned char>(text[i]);
        std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
        // Catches a stray continuation byte, an impossible lead byte and a sequence cut off by the
        // end of the text. Only one byte is skipped, so a final E2 82 gives two U+FFFD.
        if (len == 0 || i + len > text.size()) {
            out.push_back(kReplacementCharacter);
            ++i;
            continue;
        }
        char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        bool valid = true;
        for (std::size_t k = 1; k < len; ++k) {
            auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        // The smallest code point allowed for each length, indexed by len. C0 80 decodes to 0,
        // which is below 0x80, so this overlong form is refused.
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!valid || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(kReplacementCharacter);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Above U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, whose upper
            // bits give D83D and lower ten bits DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // The length is checked before the next unit is read. A high surrogate at the very end
        // therefore falls to the next branch and becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacementCharacter;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

CodecResult encodeCodePage(std::u16string_view text, std::string_view codePage, std::vector<std::uint8_t>& out,
                           std::size_t maxBytes) {
    // The wipe must come before clear(), which sets the size to 0 without erasing the old bytes.
    // Both come before the name check, so a refused name also leaves out empty.
    secureWipe(out.data(), out.size());
    out.clear();
    if (!plainCodePageName(codePage)) return CodecResult::failure(CodecError::UnknownCodePage);
    return encodeToCodePage(text, std::string(codePage), out, maxBytes);
}

}  // namespace qv
