#pragma once
// How the text table meets the main window: applying the table to the
// controls (initialUILanguage) and the language switch of the language box
// (CBLanguageChange).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/AppServices.h"
#include "app/MainView.h"
#include "lang/LanguageTable.h"
#include "platform/Files.h"
#include "platform/Settings.h"

namespace qv {

// Applies the table to the controls; `versionText` is the program's version.
void initialUILanguage(const LanguageTable& table, MainView& view, std::string_view versionText);

// What the Status page's lines need of the selected drive, from memory.
struct SelectedDriveFacts {
    bool securedDrivePresent = false;     // its SecuredDriveName is not empty
    bool passwordSet = false;             // passwordLength != 0
    bool areaUnlocked = false;            // areaState != 0
    std::uint32_t securityAreaStart = 0;  // sectors, from its AreaMap
};

struct LanguageSwitchContext {
    LanguageTable& table;
    MainView& view;
    FileSystem& files;
    SettingsStore& settings;
    std::string languageFolder;
    std::string codePage;
    std::string versionText;
};

// The language box's change to item `item`: stores the code as the user's
// preference, lays the language's file over the table, applies it and rewrites
// the three status lines from `selected` (nullopt when the selected-drive
// lookup fails). `languageCode` is the main window's field; it is left empty
// for an item outside 0..3, which changes nothing else.
void CBLanguageChange(int item, std::string& languageCode, LanguageSwitchContext& context,
                      const std::optional<SelectedDriveFacts>& selected);

// Texts a front end also shows on its own terms, in the current language.
std::string windowCaption(const TextTable& texts);   // the window's caption: "Dravik Quenvault"
std::string driveWaitText(const TextTable& texts);   // while it waits for a drive another program holds
std::string driveInUseText(const TextTable& texts);  // when that program kept the drive for the whole wait

}  // namespace qv
