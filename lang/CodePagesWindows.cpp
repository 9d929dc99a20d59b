// Code-page conversions through the system's own calls (MultiByteToWideChar,
// WideCharToMultiByte). Names are those iconv uses on Linux: "CP950",
// "WINDOWS-1252", "BIG5", "GBK", "SHIFT_JIS", "UTF-8", "UTF-16LE", ...
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "lang/CodePages.h"
#include "util/Secret.h"

namespace qv {
namespace {

// The UTF-16 pages and UTF-8 are converted by code of the program's own, so pageFor lets them
// through without asking the system.
constexpr UINT kUtf16Le = 1200;
constexpr UINT kUtf16Be = 1201;
constexpr UINT kUtf8 = 65001;
constexpr UINT kUtf16WithMark = 0x10000;  // our own number: "UTF-16" writes a mark, then little-endian

// Names are kept in upper case, because pageFor compares them with the upper-cased name.
struct NamedPage {
    std::string_view name;
    UINT page;
};

// Names without a number in them, as iconv spells them.
constexpr NamedPage kNamedPages[] = {
    {"UTF-8", kUtf8},       {"UTF8", kUtf8},        {"UTF-16", kUtf16WithMark},
    {"UTF-16LE", kUtf16Le}, {"UTF-16BE", kUtf16Be}, {"BIG5", 950},
    {"BIG-5", 950},         {"GBK", 936},           {"GB2312", 936},
    {"EUC-CN", 936},        {"SHIFT_JIS", 932},     {"SHIFT-JIS", 932},
    {"SJIS", 932},          {"MS_KANJI", 932},      {"EUC-KR", 949},
    {"UHC", 949},           {"ASCII", 20127},       {"US-ASCII", 20127},
    {"LATIN1", 28591},      {"KOI8-R", 20866},
};

// Code pages whose conversions keep state between characters or take no
// flags; a password or a file name has no business in them.
bool statefulPage(UINT page) {
    // Numbers given through a prefix land here too: "CP65000" parses well, yet pageFor then
    // answers nullopt, so the strict flags used below are not tried on it.
    return page == 42 || (page >= 50220 && page <= 50229) || page == 52936 || page == 54936 ||
           (page >= 57002 && page <= 57011) || page == 65000;
}

std::string upper(std::string_view name) {
    std::string out(name);
    // toupper is undefined for negative values other than EOF, so a char above 0x7F has to go
    // through unsigned char.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Accepts digits up to the very end of the name: with the prefix "CP", "CP950" gives 950, while
// "CP", "CP950X" and a number too large for UINT give nullopt.
std::optional<UINT> numberAfter(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
    UINT page = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, page);
    if (error != std::errc() || end != last) return std::nullopt;
    return page;
}

// The code page a name stands for; nullopt when the system has none by it.
std::optional<UINT> pageFor(const std::string& name) {
    const std::string n = upper(name);
    std::optional<UINT> page;
    for (const NamedPage& named : kNamedPages) {
        if (n == named.name) page = named.page;
    }
    // The prefixes are tried only when the table had no match, so a listed name keeps its listed
    // page.
    if (!page) page = numberAfter(n, "CP");
    if (!page) page = numberAfter(n, "WINDOWS-");
    if (!page) {
        // ISO-8859 parts map by offset: "ISO-8859-15" gives 28590 + 15 = 28605. Whether the system
        // has that page is decided by IsValidCodePage below.
        if (auto part = numberAfter(n, "ISO-8859-"); part && *part >= 1 && *part <= 16) page = 28590 + *part;
    }
    if (!page || statefulPage(*page)) return std::nullopt;
    if (*page == kUtf8 || *page == kUtf16Le || *page == kUtf16Be || *page == kUtf16WithMark) return page;
    if (IsValidCodePage(*page) == FALSE) return std::nullopt;
    return page;
}

// True when a surrogate stands without its partner: D83D DE00 passes, while D83D at the end, D83D
// before a letter, or DE00 on its own does not.
bool loneSurrogateIn(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
            // Steps over the low half just checked; the next round would otherwise take it for a
            // lone one.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

// Only the little-endian form drops a leading FF FE; in big-endian input a mark stays in the text
// as U+FEFF. Units are not checked for surrogate pairing. An odd last byte becomes one U+FFFD: 41
// 00 42 gives "A" and the replacement.
std::u16string decodeUtf16(std::span<const std::uint8_t> bytes, bool bigEndian) {
    if (bytes.size() >= 2 && !bigEndian && bytes[0] == 0xFF && bytes[1] == 0xFE) bytes = bytes.subspan(2);
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned hi = bigEndian ? bytes[i] : bytes[i + 1];
        const unsigned lo = bigEndian ? bytes[i + 1] : bytes[i];
        text.push_back(static_cast<char16_t>((hi << 8) | lo));
    }
    if (bytes.size() % 2 != 0) text.push_back(kReplacementCharacter);
    return text;
}

// One strict conversion; 0 when the bytes do not decode.
int strictDecode(UINT page, const std::uint8_t* bytes, std::size_t size, wchar_t* out, int room) {
    // With room 0 nothing is written and the result is the number of UTF-16 units needed. The flag
    // makes a bad sequence fail the whole call.
    return MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes), static_cast<int>(size),
                               out, room);
}

// Character by character, so that each sequence that does not decode becomes
// one U+FFFD and decoding goes on after its first byte.
std::u16string decodeBySequence(UINT page, std::span<const std::uint8_t> bytes) {
    CPINFO info{};
    // The longest sequence the page uses, at least 1 so that the inner loop gets a try; 4 when the
    // system does not tell.
    const std::size_t longest = GetCPInfo(page, &info) != FALSE ? std::max<UINT>(info.MaxCharSize, 1) : 4;
    std::u16string text;
    std::size_t at = 0;
    while (at < bytes.size()) {
        wchar_t unit[4] = {};
        bool decoded = false;
        // The shortest length that decodes wins: in a double-byte page a lead byte alone is
        // refused, then taken together with its trail byte. The length never runs past the end of
        // the input.
        for (std::size_t length = 1; length <= longest && at + length <= bytes.size() && !decoded; ++length) {
            const int got = strictDecode(page, bytes.data() + at, length, unit, 4);
            if (got > 0) {
                // wchar_t is 16 bits wide on Windows, so its units can be read as char16_t.
                text.append(reinterpret_cast<const char16_t*>(unit), static_cast<std::size_t>(got));
                at += length;
                decoded = true;
            }
        }
        if (!decoded) {
            text.push_back(kReplacementCharacter);
            // At least one byte is used up in each round, which is what ends the loop.
            ++at;
        }
    }
    return text;
}

// The text as bytes of a page the system converts to; false when a character
// is missing or only approximated there.
bool encodeSystemPage(UINT page, std::u16string_view text, std::vector<char>& output) {
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    BOOL usedDefault = FALSE;
    // The first call only measures. WC_NO_BEST_FIT_CHARS turns look-alikes into the default
    // character, and usedDefault reports that, so a missing and an approximated character are both
    // caught before anything is stored.
    const int needed = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, nullptr, &usedDefault);
    if (needed <= 0 || usedDefault != FALSE) return false;
    output.assign(static_cast<std::size_t>(needed), '\0');
    const int written =
        WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide, length, output.data(), needed, nullptr, &usedDefault);
    return written == needed && usedDefault == FALSE;
}

// "A" becomes 41 00, or 00 41 in big-endian order, and FF FE 41 00 with the mark. The mark is
// written in little-endian order only; the caller asks for it with kUtf16WithMark alone, never
// together with bigEndian.
void encodeUtf16(std::u16string_view text, bool bigEndian, bool mark, std::vector<char>& output) {
    output.clear();
    // Room for all units and the mark, so that no reallocation leaves a copy of the text behind.
    output.reserve(text.size() * 2 + 2);
    if (mark) {
        output.push_back(static_cast<char>(0xFF));
        output.push_back(static_cast<char>(0xFE));
    }
    for (char16_t c : text) {
        const char hi = static_cast<char>(c >> 8);
        const char lo = static_cast<char>(c & 0xFF);
        output.push_back(bigEndian ? hi : lo);
        output.push_back(bigEndian ? lo : hi);
    }
}

}  // namespace

// Uses the same lookup as both conversions, so a name accepted here is not unknown to them.
bool codePageKnown(const std::string& name) { return pageFor(name).has_value(); }

std::optional<std::u16string> decodeCodePage(const std::string& name, std::span<const std::uint8_t> bytes) {
    const std::optional<UINT> page = pageFor(name);
    if (!page) return std::nullopt;
    // The system call returns 0 for a zero length, just as it does for bytes that do not decode.
    if (bytes.empty()) return std::u16string();
    switch (*page) {
        case kUtf8: return utf8ToUtf16({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        case kUtf16Le:
        case kUtf16WithMark: return decodeUtf16(bytes, false);
        case kUtf16Be: return decodeUtf16(bytes, true);
        default: break;
    }
    // Tries the whole input first; a single bad sequence fails it, and the slower walk then places
    // the replacements.
    const int needed = strictDecode(*page, bytes.data(), bytes.size(), nullptr, 0);
    if (needed <= 0) return decodeBySequence(*page, bytes);
    std::u16string text(static_cast<std::size_t>(needed), u'\0');
    const int written =
        strictDecode(*page, bytes.data(), bytes.size(), reinterpret_cast<wchar_t*>(text.data()), needed);
    if (written != needed) return decodeBySequence(*page, bytes);
    return text;
}

CodecResult encodeToCodePage(std::u16string_view text, const std::string& name, std::vector<std::uint8_t>& out,
                             std::size_t maxBytes) {
    const std::optional<UINT> page = pageFor(name);
    if (!page) return CodecResult::failure(CodecError::UnknownCodePage);
    // Sized once by the conversion itself, so no copy of the text is left behind by a reallocation.
    std::vector<char> output;
    bool converted = true;
    // Checked ahead of the branches, since encodeUtf16 would copy a lone surrogate through
    // unchanged.
    if (loneSurrogateIn(text)) {
        converted = false;
    } else if (*page == kUtf8) {
        std::string utf8 = utf16ToUtf8(text);
        output.assign(utf8.begin(), utf8.end());
        // This second copy of the text is wiped as soon as its bytes are in output.
        secureWipe(utf8);
    } else if (*page == kUtf16Le || *page == kUtf16Be || *page == kUtf16WithMark) {
        encodeUtf16(text, *page == kUtf16Be, *page == kUtf16WithMark, output);
    } else if (!text.empty()) {
        converted = encodeSystemPage(*page, text, output);
    }

    CodecResult result = CodecResult::success();
    if (!converted) {
        // The mark counts towards maxBytes: one unit in "UTF-16" takes 4 bytes, so a limit of 3
        // gives TooLong.
        result = CodecResult::failure(CodecError::Unconvertible);
    } else if (output.size() > maxBytes) {
        result = CodecResult::failure(CodecError::TooLong);
    } else {
        out.reserve(output.size());
        out.assign(output.begin(), output.end());
    }
    // All outcomes after the page lookup pass through here, a refused text included.
    secureWipe(output.data(), output.size());
    return result;
}

}  // namespace qv
