/*
 * Runs single lines of a language file through the parser and compares the key and text that come
 * out. The table of LineCase entries covers trimming, quotes, escapes and the place of the equals
 * sign. Two further tests take the step after parsing: setting a message only when the line's key
 * matches, and cutting text to a room that includes a terminator.
 */
#include <gtest/gtest.h>

#include "lang/LanguageLine.h"
#include "lang/TextCodec.h"

namespace qv {
namespace {

struct LineCase {
    const char* name;
    std::u16string line;
    bool parses;
    std::u16string key;
    std::u16string text;
};

class LanguageLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LanguageLineTest, ParsesAsWritten) {
    const LineCase& c = GetParam();
    auto parsed = parseLanguageLine(c.line);
    ASSERT_EQ(parsed.has_value(), c.parses);
    // A refused line has no result to look into; dereferencing the empty optional would be
    // undefined.
    if (!c.parses) return;
    // Compared as UTF-8 so that a failure prints readable text.
    EXPECT_EQ(utf16ToUtf8(parsed->key), utf16ToUtf8(c.key));
    EXPECT_EQ(utf16ToUtf8(parsed->text), utf16ToUtf8(c.text));
}

// The equals sign must stand at index 2 or later: "K=" has it at 1 and is refused, "KL=" at 2 and
// parses. Escapes are taken from the left, a CR LF or LF CR pair counting as one break, so \n\r\n
// gives the pair \n\r and then \n, two breaks in all.
INSTANTIATE_TEST_SUITE_P(
    Lines, LanguageLineTest,
    ::testing::Values(
        LineCase{"quoted", u"KLVUI0D = \"Password Status : \"", true, u"KLVUI0D", u"Password Status : "},
        LineCase{"unquotedLosesTrailingBlank", u"KLVUI0D = Password Status : ", true, u"KLVUI0D", u"Password Status :"},
        LineCase{"lowerCaseKey", u"klvui02=\"Status\"", true, u"KLVUI02", u"Status"},
        LineCase{"blankInsideKeyStays", u"KLV UI02 = \"x\"", true, u"KLV UI02", u"x"},
        LineCase{"tabsAndControlsTrimmed", u"\t KLVS12\t=\t\"Login\"\t\r", true, u"KLVS12", u"Login"},
        LineCase{"equalsInText", u"KLVS16 = \"a=b\"", true, u"KLVS16", u"a=b"},
        LineCase{"crLfEscapeGivesOneBreak", u"K1 = \"a\\r\\nb\"", true, u"K1", u"a\r\nb"},
        LineCase{"lfCrEscapeGivesOneBreak", u"K1 = \"a\\n\\rb\"", true, u"K1", u"a\r\nb"},
        LineCase{"lfEscape", u"K1 = \"a\\nb\\n\\nc\"", true, u"K1", u"a\r\nb\r\n\r\nc"},
        LineCase{"crEscape", u"K1 = \"a\\rb\"", true, u"K1", u"a\r\nb"},
        LineCase{"overlappingEscapesLeftmostFirst", u"K1 = \"\\n\\r\\n\"", true, u"K1", u"\r\n\r\n"},
        LineCase{"escapedQuotes", u"K1 = \"say \\\"hi\\\"\"", true, u"K1", u"say \"hi\""},
        LineCase{"onlyOnePairOfQuotesDropped", u"K1 = \"\"x\"\"", true, u"K1", u"\"x\""},
        LineCase{"emptyQuotesGiveEmptyText", u"K1 = \"\"", true, u"K1", u""},
        LineCase{"singleQuoteGivesEmptyText", u"K1 = \"", true, u"K1", u""},
        LineCase{"byteOrderMarkIsNotTrimmed", u"\uFEFFKLVUI01 = \"x\"", true, u"\uFEFFKLVUI01", u"x"},
        LineCase{"noEquals", u"KLVUI01 \"x\"", false, u"", u""}, LineCase{"equalsFirst", u"=KLVUI01", false, u"", u""},
        LineCase{"equalsSecond", u"K=\"x\"", false, u"", u""},
        LineCase{"equalsThirdIsEnough", u"KL=\"x\"", true, u"KL", u"x"},
        LineCase{"blankKey", u"   = \"x\"", false, u"", u""}, LineCase{"emptyText", u"KLVUI01 =   ", false, u"", u""},
        LineCase{"emptyLine", u"", false, u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LanguageLineFor, SetsOnlyForItsKeyAndCutsToRoom) {
    std::u16string message = u"Another Instance is Running!";
    // A line for another key returns false and leaves the message as it was.
    EXPECT_FALSE(parseLanguageLineFor(u"KLVUI0R = \"other\"", msg::KLVUI0Q, message, 64));
    EXPECT_EQ(message, u"Another Instance is Running!");
    EXPECT_TRUE(parseLanguageLineFor(u"klvui0q = \"second\"", msg::KLVUI0Q, message, 64));
    EXPECT_EQ(message, u"second");
    EXPECT_TRUE(parseLanguageLineFor(u"KLVUI0Q = \"" + std::u16string(100, u'x') + u"\"", msg::KLVUI0Q, message, 64));
    // 100 units are cut to 63, as a room of 64 keeps one unit for the terminator.
    EXPECT_EQ(message.size(), 63u);
}

TEST(FitToRoom, CutsToRoomLessTerminatorWithoutSplittingASurrogatePair) {
    EXPECT_EQ(fitToRoom(u"abc", 4), u"abc");
    EXPECT_EQ(fitToRoom(u"abcd", 4), u"abc");
    // A room of 0 has no space even for the terminator; the result is empty rather than a cut at 0
    // - 1.
    EXPECT_EQ(fitToRoom(u"abc", 0), u"");
    // U+1F600 as a pair at units 2 and 3: a room for 3 units keeps "ab" only.
    EXPECT_EQ(fitToRoom(u"ab\U0001F600", 4), u"ab");
    // "ab" and the pair are four units, which with the terminator fill a room of 5 exactly.
    EXPECT_EQ(fitToRoom(u"ab\U0001F600", 5), u"ab\U0001F600");
}

}  // namespace
}  // namespace qv
