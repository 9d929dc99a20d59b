/*
 * Checks the table of message texts from its built-in state through changes by language lines and
 * back again by reset. A line takes effect only if its key is one the table knows, and its text is
 * cut to that key's room. Each test makes its own table, so no change carries over.
 */
#include <gtest/gtest.h>

#include "lang/LanguageKeys.h"
#include "lang/LanguageTable.h"

namespace qv {
namespace {

TEST(LanguageTable, StartsWithTheBuiltInTexts) {
    LanguageTable table;
    EXPECT_EQ(table.text(msg::KLVUI01), u"Dravik Quenvault");
    EXPECT_EQ(table.text(msg::KLVUI0A), u"Disk Config");
    EXPECT_EQ(table.text(msg::KLVS04), u"Change Language ");
    // Built-in texts break lines with a single line feed.
    EXPECT_EQ(table.text(msg::KLVUI0R),
              u"Device is not connected to PC.\nPlease disconnect the device and insert it again to PC.");
    // A key the table lacks is no key (naming one in code does not compile).
    EXPECT_FALSE(languageKeyIndex(u"KLVUI08").has_value());
}

TEST(LanguageTable, EveryBuiltInTextFitsItsRoom) {
    for (const auto& spec : kLanguageKeys) {
        SCOPED_TRACE(std::string(spec.key.begin(), spec.key.end()));
        // Strictly less, because the room also counts the terminator.
        EXPECT_LT(spec.builtin.size(), spec.room);
    }
}

TEST(LanguageTable, MappingLanguageSetsKnownKeysOnly) {
    LanguageTable table;
    EXPECT_TRUE(table.mappingLanguage(u"klvs31 = \"Fehler\""));
    EXPECT_EQ(table.text(msg::KLVS31), u"Fehler");
    EXPECT_FALSE(table.mappingLanguage(u"KLVS99 = \"x\""));
    EXPECT_FALSE(table.mappingLanguage(u"KLV S31 = \"x\""));
    // The byte order mark counts as part of the key, so the line matches nothing and the caption
    // below stays built-in.
    EXPECT_FALSE(table.mappingLanguage(u"\uFEFFKLVUI01 = \"x\""));
    EXPECT_EQ(table.text(msg::KLVUI01), u"Dravik Quenvault");
    EXPECT_EQ(table.text(msg::KLVS31), u"Fehler");

    // A later line for the same key wins.
    std::vector<std::u16string> lines{u"KLVS23 = \"one\"", u"", u"KLVS23 = \"two\""};
    // Lines are applied in order, and the empty one between them does no harm.
    table.mapLines(lines);
    EXPECT_EQ(table.text(msg::KLVS23), u"two");

    table.reset();
    EXPECT_EQ(table.text(msg::KLVS31), u"Device error!!");
}

TEST(LanguageTable, TooLongTextIsCutToItsRoom) {
    struct Case {
        MessageKey key;
        std::size_t keep;
    };
    // Each number is the key's room less one: 63 of 64, 127 of 128, 255 of 256. The 400 units used
    // below exceed all three.
    for (const Case& c : {Case{msg::KLVUI02, 63}, Case{msg::KLVUI0L, 127}, Case{msg::KLVS36, 255}}) {
        SCOPED_TRACE(c.key.utf8Name());
        LanguageTable table;
        std::u16string long_(400, u'w');
        ASSERT_TRUE(table.mappingLanguage(std::u16string(c.key.name()) + u" = \"" + long_ + u"\""));
        EXPECT_EQ(table.text(c.key), std::u16string(c.keep, u'w'));
    }
}

}  // namespace
}  // namespace qv
