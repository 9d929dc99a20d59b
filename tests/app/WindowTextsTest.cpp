// Applying the text table to the main window's controls, and the language switch.
#include <gtest/gtest.h>

#include "app/WindowTexts.h"
#include "lang/LanguageResources.h"
#include "lang/Languages.h"
#include "tests/app/AppFixture.h"
#include "tests/lang/MemoryFileSystem.h"
#include "tests/lang/RecordingLanguageView.h"

namespace qv::testing {
namespace {

constexpr const char* kFolder = "/w/KLVHollowmark";

// Runs the language switch against an in-memory folder, settings store and view. The default code
// and the texts built into the table apply until the first switch.
class WindowTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& language : kLanguages) {
            auto bytes = languageResource(language.code);
            // The key is the full path, so the folder must be the one given to the context below,
            // or no switch would find its file.
            files.files[std::string(kFolder) + "/" + std::string(language.fileName)] = {bytes.begin(), bytes.end()};
        }
    }
    // The language code is passed by reference and changed by the call. Leaving out the second
    // argument means that no drive is selected.
    void switchTo(int item, const std::optional<SelectedDriveFacts>& selected = std::nullopt) {
        CBLanguageChange(item, languageCode, context, selected);
    }

    test::MemoryFileSystem files;
    test::MemorySettings settings;
    RecordingView view;
    LanguageTable table;
    std::string languageCode = "0409";
    // Must stay below the members it is built from, because C++ initialises members in the order
    // they are declared.
    LanguageSwitchContext context{table, view, files, settings, kFolder, "CP950", "1.0.2.8"};
};

TEST_F(WindowTextsTest, AppliesTheTableToTheControls) {
    // The tag comes first because the label's text is chosen from it: 1 gives "Unlock", and the
    // values tried below give "Lock".
    view.setTag(Control::LabelStatusLockUnlock, 1);
    initialUILanguage(table, view, "1.0.2.8");
    EXPECT_EQ(view.windowCaption, "Dravik Quenvault");
    EXPECT_EQ(view.get(Control::LabelMenu3).caption, "Device Format");
    EXPECT_EQ(view.get(Control::LabelStatusSetup).caption, "Setup Area");
    EXPECT_EQ(view.get(Control::Label6PublicDesc).caption, "Free Area");
    EXPECT_EQ(view.get(Control::LabelSetup).caption, "Disk Config");
    EXPECT_EQ(view.get(Control::Label1PasswordHint).caption, "");
    EXPECT_EQ(view.get(Control::LabelStatusLockUnlock).caption, "Unlock");
    EXPECT_EQ(view.get(Control::LabelAbout2).caption, "Version : 1.0.2.8");
    EXPECT_FALSE(view.get(Control::ImageBTNG).visible);
    EXPECT_FALSE(view.get(Control::ImageBTNR).visible);
    EXPECT_EQ(view.controls.count(Control::Label0TotalSize), 0u);  // not a text of the table

    for (int tag : {0, 2, 7}) {
        view.setTag(Control::LabelStatusLockUnlock, tag);
        initialUILanguage(table, view, "1.0.2.8");
        EXPECT_EQ(view.get(Control::LabelStatusLockUnlock).caption, "Lock") << "tag " << tag;
    }
}

TEST_F(WindowTextsTest, SwitchingToEachLanguageAndBackRestoresTheFirst) {
    // Loads the English file first, so the reference holds the file's texts. Taken from the
    // built-in table it would hold "Disk Config" where the file has "Setup", and the comparison
    // after switching back would fail.
    switchTo(0);
    const auto english = view.captions();
    for (int item : {1, 2, 3}) {
        SCOPED_TRACE(item);
        switchTo(item);
        EXPECT_EQ(languageCode, *languageCodeForItem(item));
        EXPECT_EQ(settings.values["Default"], languageCode);
        EXPECT_NE(view.get(Control::LabelMenu1).caption, english.at(Control::LabelMenu1));
        switchTo(0);
        EXPECT_EQ(view.captions(), english);
    }
    EXPECT_EQ(view.get(Control::LabelMenu1).caption, "Status");
    EXPECT_EQ(view.get(Control::LabelSetup).caption, "Setup");  // the file's text, not the built-in "Disk Config"
}

TEST_F(WindowTextsTest, SwitchShowsTheTranslatedTexts) {
    switchTo(1);
    EXPECT_EQ(view.get(Control::LabelMenu1).caption, "狀態");
    switchTo(2);
    EXPECT_EQ(view.get(Control::LabelMenu1).caption, "状态");
    switchTo(3);
    EXPECT_EQ(view.get(Control::LabelMenu1).caption, "ステータス");
    EXPECT_EQ(view.windowCaption, "Dravik Quenvault");
}

TEST_F(WindowTextsTest, MissingFileKeepsThePreviousLanguageAndStillStoresTheChoice) {
    switchTo(2);
    files.files.erase(std::string(kFolder) + "/Lang0411.DAT");
    // Set after the first switch, so the store still holds that choice and refuses the next one.
    settings.writable = false;
    switchTo(3);
    // The code in use moves on although the file is gone and the write is refused; the texts and
    // the stored value stay with the earlier language.
    EXPECT_EQ(languageCode, "0411");
    EXPECT_EQ(settings.values["Default"], "0804");
    EXPECT_EQ(view.get(Control::LabelMenu1).caption, "状态");
}

TEST_F(WindowTextsTest, AnItemOutsideTheBoxChangesNothing) {
    switchTo(9);
    // The code does not keep its earlier "0409" but becomes empty, while the store and the
    // controls are not touched.
    EXPECT_EQ(languageCode, "");
    EXPECT_EQ(settings.writes, 0);
    EXPECT_TRUE(view.controls.empty());
}

TEST_F(WindowTextsTest, StatusLinesComeFromMemory) {
    struct Case {
        const char* name;
        std::optional<SelectedDriveFacts> selected;
        const char* password;
        const char* area;
        const char* capacity;
    };
    // The facts are, in order: protected unit present, password set, area unlocked, capacity in
    // sectors. Without a protected unit the next two are ignored, so the second row says "Not Set"
    // and "N/A" despite two true flags. Capacity is cut to whole MB: 4,098,047 / 2048 gives 2000,
    // and 100 sectors give 0.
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
        EXPECT_EQ(view.get(Control::LabelStatusPasswordDesc).caption, c.password);
        EXPECT_EQ(view.get(Control::LabelStatusPrivateZoneDesc).caption, c.area);
        EXPECT_EQ(view.get(Control::Label0TotalSize).caption, c.capacity);
    }
}

}  // namespace
}  // namespace qv::testing
