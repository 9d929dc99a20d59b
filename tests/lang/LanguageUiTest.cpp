#include <gtest/gtest.h>

#include "lang/LanguageResources.h"
#include "lang/LanguageUi.h"
#include "lang/Languages.h"
#include "tests/lang/MemoryFileSystem.h"
#include "tests/lang/RecordingLanguageView.h"

namespace qv {
namespace {

constexpr const char* kFolder = "/w/KLVHollowmark";

class LanguageUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& language : kLanguages) {
            auto bytes = languageResource(language.code);
            files.files[std::string(kFolder) + "/" + std::string(language.fileName)] = {bytes.begin(), bytes.end()};
        }
    }
    void switchTo(int item, const std::optional<SelectedDriveFacts>& selected = std::nullopt) {
        CBLanguageChange(item, languageCode, context, selected);
    }

    test::MemoryFileSystem files;
    test::MemorySettings settings;
    test::RecordingLanguageView view;
    LanguageTable table;
    std::string languageCode = "0409";
    LanguageSwitchContext context{table, view, files, settings, kFolder, "CP950", "1.0.2.8"};
};

TEST_F(LanguageUiTest, AppliesTheTableToTheControls) {
    view.tags["LabelStatusLockUnlock"] = 1;
    initialUILanguage(table, view, "1.0.2.8");
    EXPECT_EQ(view.windowCaption, "Dravik Quenvault");
    EXPECT_EQ(view.captions["LabelMenu3"], "Device Format");
    EXPECT_EQ(view.captions["LabelStatusSetup"], "Setup Area");
    EXPECT_EQ(view.captions["Label6PublicDesc"], "Free Area");
    EXPECT_EQ(view.captions["LabelSetup"], "Disk Config");
    EXPECT_EQ(view.captions["Label1PasswordHint"], "");
    EXPECT_EQ(view.captions["LabelStatusLockUnlock"], "Unlock");
    EXPECT_EQ(view.captions["LabelAbout2"], "Version : 1.0.2.8");
    EXPECT_FALSE(view.visible["ImageBTNG"]);
    EXPECT_FALSE(view.visible["ImageBTNR"]);
    EXPECT_EQ(view.captions.count("Label0TotalSize"), 0u);  // not a text of the table

    for (int tag : {0, 2, 7}) {
        view.tags["LabelStatusLockUnlock"] = tag;
        initialUILanguage(table, view, "1.0.2.8");
        EXPECT_EQ(view.captions["LabelStatusLockUnlock"], "Lock") << "tag " << tag;
    }
}

TEST_F(LanguageUiTest, SwitchingToEachLanguageAndBackRestoresTheFirst) {
    switchTo(0);
    auto english = view.captions;
    for (int item : {1, 2, 3}) {
        SCOPED_TRACE(item);
        switchTo(item);
        EXPECT_EQ(languageCode, *languageCodeForItem(item));
        EXPECT_EQ(settings.values["Default"], languageCode);
        EXPECT_NE(view.captions["LabelMenu1"], english["LabelMenu1"]);
        switchTo(0);
        EXPECT_EQ(view.captions, english);
    }
    EXPECT_EQ(view.captions["LabelMenu1"], "Status");
    EXPECT_EQ(view.captions["LabelSetup"], "Setup");  // the file's text, not the built-in "Disk Config"
}

TEST_F(LanguageUiTest, SwitchShowsTheTranslatedTexts) {
    switchTo(1);
    EXPECT_EQ(view.captions["LabelMenu1"], "狀態");
    switchTo(2);
    EXPECT_EQ(view.captions["LabelMenu1"], "状态");
    switchTo(3);
    EXPECT_EQ(view.captions["LabelMenu1"], "ステータス");
    EXPECT_EQ(view.windowCaption, "Dravik Quenvault");
}

TEST_F(LanguageUiTest, MissingFileKeepsThePreviousLanguageAndStillStoresTheChoice) {
    switchTo(2);
    files.files.erase(std::string(kFolder) + "/Lang0411.DAT");
    settings.writable = false;
    switchTo(3);
    EXPECT_EQ(languageCode, "0411");
    EXPECT_EQ(settings.values["Default"], "0804");
    EXPECT_EQ(view.captions["LabelMenu1"], "状态");
}

TEST_F(LanguageUiTest, AnItemOutsideTheBoxChangesNothing) {
    switchTo(9);
    EXPECT_EQ(languageCode, "");
    EXPECT_EQ(settings.writes, 0);
    EXPECT_TRUE(view.captions.empty());
}

TEST_F(LanguageUiTest, StatusLinesComeFromMemory) {
    struct Case {
        const char* name;
        std::optional<SelectedDriveFacts> selected;
        const char* password;
        const char* area;
        const char* capacity;
    };
    const Case cases[] = {
        {"noDrive", std::nullopt, "Password Status : N/A", "Protected Area Status : N/A",
         "Device Capacity in total: N/A"},
        {"noSecuredUnit", SelectedDriveFacts{false, true, true, 4096 * 1000 + 2047}, "Password Status : Not Set",
         "Protected Area Status : N/A", "Device Capacity in total: 2000 MB"},
        {"lockedWithPassword", SelectedDriveFacts{true, true, false, 2048}, "Password Status : Set",
         "Protected Area Status : Locked", "Device Capacity in total: 1 MB"},
        {"unlockedWithoutPassword", SelectedDriveFacts{true, false, true, 100}, "Password Status : Not Set",
         "Protected Area Status : Unlocked", "Device Capacity in total: 0 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switchTo(0, c.selected);
        EXPECT_EQ(view.captions["LabelStatusPasswordDesc"], c.password);
        EXPECT_EQ(view.captions["LabelStatusPrivateZoneDesc"], c.area);
        EXPECT_EQ(view.captions["Label0TotalSize"], c.capacity);
    }
}

TEST(LanguagePreference, UserValueFirstThenSystemDefaultAtMostSevenCharacters) {
    test::MemorySettings settings;
    settings.systemCode = "0404";
    EXPECT_EQ(readLanguagePreference(settings), "0404");
    settings.values["Default"] = "";
    EXPECT_EQ(readLanguagePreference(settings), "0404");
    settings.values["Default"] = "0411";
    EXPECT_EQ(readLanguagePreference(settings), "0411");
    settings.values["Default"] = "0123456789";
    EXPECT_EQ(readLanguagePreference(settings), "0123456");
}

}  // namespace
}  // namespace qv
