/*
 * Checks the fixed set of four language codes: their mapping to box items and back, and the file
 * path built from a code.
 */
#include <gtest/gtest.h>

#include "lang/Languages.h"

namespace qv {
namespace {

TEST(Languages, BoxItemsAndCodesMapBothWays) {
    const std::pair<int, const char*> items[] = {{0, "0409"}, {1, "0404"}, {2, "0804"}, {3, "0411"}};
    for (const auto& [item, code] : items) {
        SCOPED_TRACE(code);
        EXPECT_EQ(languageCodeForItem(item), std::string_view(code));
        EXPECT_EQ(languageItemForCode(code), item);
    }
    EXPECT_FALSE(languageCodeForItem(-1).has_value());
    EXPECT_FALSE(languageCodeForItem(4).has_value());
}

TEST(Languages, OnlyTheFourCodesReachAPath) {
    EXPECT_EQ(languageFilePath("/w/KLVHollowmark", "0404"), "/w/KLVHollowmark/Lang0404.DAT");
    // Besides unknown codes, these are near misses of 0409 and path fragments. Each must match a
    // code exactly to pass, so no path is built and normalising falls back to 0409.
    for (const char* code : {"0407", "", "0409 ", "409", "../../x", "0409/..", "04\n09"}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(isLanguageCode(code));
        EXPECT_FALSE(languageFilePath("/w", code).has_value());
        EXPECT_EQ(normaliseLanguageCode(code), "0409");
    }
    EXPECT_EQ(normaliseLanguageCode("0411"), "0411");
}

}  // namespace
}  // namespace qv
