/*
 * Checks how the language code is chosen from stored settings and the system's default, using an
 * in-memory settings store.
 */
#include <gtest/gtest.h>

#include "lang/LanguageUi.h"
#include "tests/lang/RecordingLanguageView.h"

namespace qv {
namespace {

TEST(LanguagePreference, UserValueFirstThenSystemDefaultAtMostSevenCharacters) {
    test::MemorySettings settings;
    settings.systemCode = "0404";
    EXPECT_EQ(readLanguagePreference(settings), "0404");
    // A stored but empty value counts as no choice, so the system code still applies.
    settings.values["Default"] = "";
    EXPECT_EQ(readLanguagePreference(settings), "0404");
    settings.values["Default"] = "0411";
    EXPECT_EQ(readLanguagePreference(settings), "0411");
    settings.values["Default"] = "0123456789";
    EXPECT_EQ(readLanguagePreference(settings), "0123456");
}

}  // namespace
}  // namespace qv
