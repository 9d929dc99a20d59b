/*
 * Exercises decoding of file bytes to UTF-16 and encoding back to a code page, plus line splitting
 * and the UTF-8 helpers. Inputs are written as byte lists or literals and compared with literal
 * results, so a table row states one rule. The two directions treat bad input differently:
 * decoding marks it with U+FFFD and carries on, while encoding fails and hands back no bytes.
 */
#include <gtest/gtest.h>

#include "lang/TextCodec.h"

namespace qv {
namespace {

std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<std::uint8_t> out;
    for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

TEST(DecodeTextFile, ChoosesTheEncodingByTheMark) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> input;
        std::u16string expected;
    };
    // Only the first mark is dropped: FF FE FF FE 4B 00 gives U+FEFF and K. In CP950 the pair A5
    // 5C is one character, though 5C alone is a backslash. The malformed UTF-8 pair C0 80 gives
    // two U+FFFD, one for each byte.
    const Case cases[] = {
        {"utf8Mark", bytes({0xEF, 0xBB, 0xBF, 'a', 0xE4, 0xB8, 0xAD}), u"a中"},
        {"utf16LeMark", bytes({0xFF, 0xFE, 'a', 0, 0x2D, 0x4E}), u"a中"},
        {"utf16BeMark", bytes({0xFE, 0xFF, 0, 'a', 0x4E, 0x2D}), u"a中"},
        {"secondMarkStaysInTheText", bytes({0xFF, 0xFE, 0xFF, 0xFE, 'K', 0}), u"\uFEFFK"},
        {"noMarkUsesTheCodePage", bytes({'a', 0xA4, 0xA4, 0xA5, 0x5C}), u"a中功"},
        {"oddLastByteOfUtf16", bytes({0xFF, 0xFE, 'a', 0, 'b'}), u"a\uFFFD"},
        {"undecodableBytesMarked", bytes({'a', 0xFF, 'b'}), u"a\uFFFDb"},
        {"truncatedDoubleByteAtTheEnd", bytes({'a', 0xA4}), u"a\uFFFD"},
        {"badUtf8", bytes({0xEF, 0xBB, 0xBF, 'a', 0xC0, 0x80, 'b'}), u"a\uFFFD\uFFFDb"},
        {"empty", bytes({}), u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = decodeTextFile(c.input, "CP950");
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(utf16ToUtf8(*text), utf16ToUtf8(c.expected));
    }
}

TEST(DecodeTextFile, RefusesAnUnusableCodePageOnlyWhenItIsNeeded) {
    EXPECT_FALSE(decodeTextFile(bytes({'a'}), "CP950//IGNORE").has_value());
    EXPECT_FALSE(decodeTextFile(bytes({'a'}), "NO-SUCH-PAGE").has_value());
    // The mark settles the encoding, so the unknown page name is not needed and causes no failure.
    EXPECT_TRUE(decodeTextFile(bytes({0xFF, 0xFE, 'a', 0}), "NO-SUCH-PAGE").has_value());
}

TEST(SplitLines, BreaksAtCrLfCrAndLf) {
    // CR LF counts as one break, so two in a row leave a single empty line between d and e, and
    // the last break adds no line after e.
    auto lines = splitLines(u"a\r\nb\rc\nd\r\n\r\ne\r\n");
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"a", u"b", u"c", u"d", u"", u"e"}));
    EXPECT_EQ(splitLines(u"x"), (std::vector<std::u16string>{u"x"}));
    EXPECT_TRUE(splitLines(u"").empty());
}

TEST(Utf8, RoundTripsOutsideTheBasicPlane) {
    std::u16string text = u"Quenvault 中文 日本語 \U0001F512";
    EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(text)), text);
    EXPECT_EQ(utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

TEST(EncodeCodePage, GivesTheCodePageBytes) {
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(encodeCodePage(u"Pass1!", "CP950", out).ok);
    EXPECT_EQ(out, bytes({'P', 'a', 's', 's', '1', '!'}));
    // Reuses out: the new bytes must replace the six from Pass1!, not follow them.
    ASSERT_TRUE(encodeCodePage(u"中功", "CP950", out).ok);
    EXPECT_EQ(out, bytes({0xA4, 0xA4, 0xA5, 0x5C}));
    ASSERT_TRUE(encodeCodePage(u"日本", "CP932", out).ok);
    EXPECT_EQ(out, bytes({0x93, 0xFA, 0x96, 0x7B}));
}

TEST(EncodeCodePage, FailsClearlyAndLeavesNothing) {
    struct Case {
        const char* name;
        std::u16string text;
        const char* codePage;
        std::size_t maxBytes;
        CodecError error;
    };
    // The Hangul row fails after two good characters. In tooLong, three characters of two bytes
    // each need 6 bytes against a limit of 5.
    const Case cases[] = {
        {"hangulHasNoBig5Form", u"ab한", "CP950", SIZE_MAX, CodecError::Unconvertible},
        {"emojiHasNoBig5Form", u"\U0001F512", "CP950", SIZE_MAX, CodecError::Unconvertible},
        {"loneSurrogate", u"a\xDC00", "CP950", SIZE_MAX, CodecError::Unconvertible},
        {"nonAsciiInAscii", u"é", "ASCII", SIZE_MAX, CodecError::Unconvertible},
        {"suffixRefused", u"a", "CP950//TRANSLIT", SIZE_MAX, CodecError::UnknownCodePage},
        {"unknownPage", u"a", "NO-SUCH-PAGE", SIZE_MAX, CodecError::UnknownCodePage},
        {"tooLong", u"中文字", "CP950", 5, CodecError::TooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-empty, so an encoder that merely left out untouched on failure would not
        // pass.
        std::vector<std::uint8_t> out = bytes({1, 2, 3});
        CodecResult result = encodeCodePage(c.text, c.codePage, out, c.maxBytes);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(out.empty());
    }
}

TEST(CodePageSetting, FallsBackToTheDefaultForUnusableNames) {
    EXPECT_EQ(chooseCodePage("BIG5"), "BIG5");
    EXPECT_EQ(chooseCodePage(""), kDefaultCodePage);
    // The part before the slashes is not salvaged: the whole name gives way to the default.
    EXPECT_EQ(chooseCodePage("UTF-8//IGNORE"), kDefaultCodePage);
    EXPECT_EQ(chooseCodePage("NO-SUCH-PAGE"), kDefaultCodePage);
}

}  // namespace
}  // namespace qv
