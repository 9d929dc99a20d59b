#pragma once
// Text conversions of the user interface: decoding a language file by its
// byte-order mark, splitting it into lines, UTF-8/UTF-16 conversion, and the
// "ANSI" conversion that turns a text into the bytes of the configured code
// page (the password's bytes, the program file name). Conversions between
// code pages go through the system (iconv on Linux, the code-page calls on
// Windows; CodePages.h).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The code page of files without a byte-order mark and of the "ANSI"
// conversions when the setting names none: it reads the shipped Traditional
// Chinese file correctly.
inline constexpr std::string_view kDefaultCodePage = "CP950";

// What a conversion puts for a character it cannot decode.
inline constexpr char16_t kReplacementCharacter = 0xFFFD;

enum class CodecError : std::uint8_t {
    None,
    UnknownCodePage,  // the name is not a plain code page name, or the system does not know it
    Unconvertible,    // a character has no representation in the target code page
    TooLong,          // the result would not fit the caller's limit
};

struct CodecResult {
    bool ok = false;
    CodecError error = CodecError::None;
    static CodecResult success() { return {true, CodecError::None}; }
    static CodecResult failure(CodecError e) { return {false, e}; }
};

// A plain code page name (letters, digits, "-", "_", ".", ":"; at most 32
// characters) that the system knows. Suffixes such as "//IGNORE" are refused, so a
// setting can never turn a failing conversion into a silent one.
bool isUsableCodePage(std::string_view name);

// The configured name when usable, else kDefaultCodePage.
std::string chooseCodePage(std::string_view configured);

// Decodes a whole file by its mark (EF BB BF UTF-8, FF FE UTF-16LE, FE FF
// UTF-16BE, none: `codePage`); the mark is dropped. Bytes that do not decode
// become U+FFFD. nullopt only when `codePage` is needed and unusable.
std::optional<std::u16string> decodeTextFile(std::span<const std::uint8_t> bytes, std::string_view codePage);

// Splits at CR LF, CR or LF; a final line break does not start another line.
std::vector<std::u16string> splitLines(std::u16string_view text);

// UTF-8 <-> UTF-16 without a code page; malformed input becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// The "ANSI" conversion: `text` in `codePage` bytes, written to `out` (which
// is cleared first). Fails, leaving `out` empty, on an unknown code page, a
// character the code page lacks (also a lone surrogate), or a result longer
// than `maxBytes`. Working buffers are wiped, since the text may be a password.
CodecResult encodeCodePage(std::u16string_view text, std::string_view codePage, std::vector<std::uint8_t>& out,
                           std::size_t maxBytes = SIZE_MAX);

}  // namespace qv
