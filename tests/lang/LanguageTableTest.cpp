#include <gtest/gtest.h>

#include "lang/LanguageKeys.h"
#include "lang/LanguageTable.h"

namespace qv {
namespace {

TEST(LanguageTable, StartsWithTheBuiltInTexts) {
    LanguageTable table;
    EXPECT_EQ(table.text(u"KLVUI01"), u"Dravik Quenvault");
    EXPECT_EQ(table.text(u"KLVUI0A"), u"Disk Config");
    EXPECT_EQ(table.text(u"KLVS04"), u"Change Language ");
    // Built-in texts break lines with a single line feed.
    EXPECT_EQ(table.text(u"KLVUI0R"),
              u"Device is not connected to PC.\nPlease disconnect the device and insert it again to PC.");
    EXPECT_THROW(table.text(u"KLVUI08"), std::out_of_range);
}

TEST(LanguageTable, EveryBuiltInTextFitsItsRoom) {
    for (const auto& spec : kLanguageKeys) {
        SCOPED_TRACE(std::string(spec.key.begin(), spec.key.end()));
        EXPECT_LT(spec.builtin.size(), spec.room);
    }
}

TEST(LanguageTable, MappingLanguageSetsKnownKeysOnly) {
    LanguageTable table;
    EXPECT_TRUE(table.mappingLanguage(u"klvs31 = \"Fehler\""));
    EXPECT_EQ(table.text(u"KLVS31"), u"Fehler");
    EXPECT_FALSE(table.mappingLanguage(u"KLVS99 = \"x\""));
    EXPECT_FALSE(table.mappingLanguage(u"KLV S31 = \"x\""));
    EXPECT_FALSE(table.mappingLanguage(u"\uFEFFKLVUI01 = \"x\""));
    EXPECT_EQ(table.text(u"KLVUI01"), u"Dravik Quenvault");
    EXPECT_EQ(table.text(u"KLVS31"), u"Fehler");

    // A later line for the same key wins.
    std::vector<std::u16string> lines{u"KLVS23 = \"one\"", u"", u"KLVS23 = \"two\""};
    table.mapLines(lines);
    EXPECT_EQ(table.text(u"KLVS23"), u"two");

    table.reset();
    EXPECT_EQ(table.text(u"KLVS31"), u"Device error!!");
}

TEST(LanguageTable, TooLongTextIsCutToItsRoom) {
    struct Case {
        const char16_t* key;
        std::size_t keep;
    };
    for (const Case& c : {Case{u"KLVUI02", 63}, Case{u"KLVUI0L", 127}, Case{u"KLVS36", 255}}) {
        SCOPED_TRACE(std::string(std::u16string_view(c.key).begin(), std::u16string_view(c.key).end()));
        LanguageTable table;
        std::u16string long_(400, u'w');
        ASSERT_TRUE(table.mappingLanguage(std::u16string(c.key) + u" = \"" + long_ + u"\""));
        EXPECT_EQ(table.text(c.key), std::u16string(c.keep, u'w'));
    }
}

}  // namespace
}  // namespace qv
