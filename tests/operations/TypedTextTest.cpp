// Counting and cutting typed text by UTF-16 code units.
#include <gtest/gtest.h>

#include "operations/TypedText.h"

namespace qv {
namespace {

TEST(TypedText, CountsCodeUnitsAndRoundTrips) {
    struct Case {
        const char* name;
        std::string utf8;
        std::size_t units;
    };
    // In the malformed rows each byte that can't be decoded counts as one unit, so the three-byte
    // overlong form gives 3. The literal is split after \xFF because b would be read as another
    // hex digit.
    const Case cases[] = {
        {"ascii", "hint", 4},
        {"two-byte", "caf\xC3\xA9", 4},
        {"three-byte", "\xE4\xB8\xAD\xE6\x96\x87", 2},
        {"outside the basic plane", "\xF0\x9F\x94\x91!", 3},
        {"malformed lead",
         "a\xFF"
         "b",
         3},
        {"truncated sequence", "a\xE4\xB8", 3},
        {"overlong", "\xE0\x80\xAF", 3},
        {"encoded surrogate", "\xED\xA0\x80", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string units = toUtf16(c.utf8);
        EXPECT_EQ(units.size(), c.units);
        EXPECT_EQ(utf16Units(c.utf8), c.units);
        // Compares units, not bytes, so malformed input need not give back its original bytes.
        EXPECT_EQ(toUtf16(toUtf8(units)), units);
    }
}

TEST(TypedText, CutNeverSplitsASurrogatePair) {
    const std::u16string text = u"abcdefghijklmnopqrst\U0001F511xyz";  // the pair at units 20 and 21
    // A limit of 21 would keep half the pair, so the cut falls back to 20 units.
    EXPECT_EQ(firstUnits(text, 21), u"abcdefghijklmnopqrst");
    EXPECT_EQ(firstUnits(text, 22), u"abcdefghijklmnopqrst\U0001F511");
    EXPECT_EQ(firstUnits(u"short", 21), u"short");
}

}  // namespace
}  // namespace qv
