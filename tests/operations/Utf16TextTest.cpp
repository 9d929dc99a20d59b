/*
 * Checks that utf16leToUtf8 reads little-endian byte pairs up to a zero unit and replaces unpaired
 * surrogates.
 */
#include <gtest/gtest.h>

#include <vector>

#include "operations/Utf16Text.h"

namespace qv {
namespace {

TEST(Utf16TextTest, HintBytesToText) {
    // For the surrogate pair, the bytes 3D D8 00 DE are the units D83D and DE00, which join to
    // U+1F600. A lone surrogate becomes U+FFFD, and the b after it is kept.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string text;
    } cases[] = {
        {"ascii up to the first zero unit", {'h', 0, 'i', 0, 0, 0, 'x', 0}, "hi"},
        {"odd last byte ignored", {'a', 0, 'b'}, "a"},
        {"two and three byte forms", {0xE9, 0x00, 0x2D, 0x4E}, "\xC3\xA9\xE4\xB8\xAD"},
        {"surrogate pair", {0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
        {"lone high surrogate at the end", {'a', 0, 0x3D, 0xD8}, "a\xEF\xBF\xBD"},
        {"lone low surrogate",
         {0x00, 0xDE, 'b', 0},
         "\xEF\xBF\xBD"
         "b"},
        {"empty", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf16leToUtf8(c.bytes), c.text);
    }
}

}  // namespace
}  // namespace qv
