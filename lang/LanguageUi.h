#pragma once
// How the text table meets the main window: reading a language file into the
// table, applying the table to the controls (initialUILanguage), the language
// switch of the language box (CBLanguageChange) and the language preference.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/LanguageTable.h"
#include "lang/LanguageView.h"
#include "platform/Files.h"
#include "platform/Settings.h"

namespace qv {

// Language files are a few kilobytes; anything larger is not one.
inline constexpr std::size_t kMaxLanguageFileBytes = 1 << 20;

// Reads the language file of `code` from `folder` as lines, decoded by its
// mark (no mark: `codePage`). nullopt when the code is not one of the four or
// the file is missing or unreadable.
std::optional<std::vector<std::u16string>> readLanguageLines(FileSystem& files, std::string_view folder,
                                                             std::string_view code, std::string_view codePage);

// readLanguageLines, each line given to mappingLanguage; false (table
// unchanged) when there is no file to read.
bool loadLanguageFile(LanguageTable& table, FileSystem& files, std::string_view folder, std::string_view code,
                      std::string_view codePage);

// The language preference: the user's value, else the system's default; at
// most 7 characters, not normalised (possibly empty).
std::string readLanguagePreference(SettingsStore& settings);

// Applies the table to the controls; `versionText` is the program's version.
void initialUILanguage(const LanguageTable& table, LanguageView& view, std::string_view versionText);

// What the Status page's lines need of the selected drive, from memory.
struct SelectedDriveFacts {
    bool securedDrivePresent = false;    // its SecuredDriveName is not empty
    bool passwordSet = false;            // passwordLength != 0
    bool areaUnlocked = false;           // areaState != 0
    std::uint32_t securityAreaStart = 0; // sectors, from its AreaMap
};

struct LanguageSwitchContext {
    LanguageTable& table;
    LanguageView& view;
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

}  // namespace qv
