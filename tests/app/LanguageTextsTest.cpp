/*
 * Checks that message texts follow changes to their table and that passwords convert to code page
 * bytes or not at all.
 */
#include <gtest/gtest.h>

#include "app/LanguageTexts.h"

namespace qv {
namespace {

TEST(LanguageTexts, ReadsThroughToTheTable) {
    LanguageTable table;
    LanguageTexts texts(table);
    EXPECT_EQ(texts.text(msg::KLVS31), "Device error!!");
    // The texts object is not rebuilt, so it must look the key up at each call.
    table.mappingLanguage(u"KLVS31 = \"裝置錯誤！！\"");
    EXPECT_EQ(texts.text(msg::KLVS31), "裝置錯誤！！");
    table.reset();
    EXPECT_EQ(texts.text(msg::KLVS31), "Device error!!");
    // A key the table lacks cannot be named: tests/lang/MessageKeyCompile.cpp.
}

TEST(CodePagePasswordEncoder, GivesCodePageBytesOrNothing) {
    CodePagePasswordEncoder big5("CP950");
    EXPECT_EQ(big5.toStoredForm("abc123"), std::optional<std::string>("abc123"));
    EXPECT_EQ(big5.toStoredForm("密"), std::optional<std::string>("\xB1\x4B"));
    // A character outside the code page gives no result rather than a substitute, which would
    // store a different password.
    EXPECT_EQ(big5.toStoredForm("한"), std::nullopt);
    EXPECT_EQ(CodePagePasswordEncoder("CP950//TRANSLIT").toStoredForm("abc"), std::nullopt);
}

}  // namespace
}  // namespace qv
