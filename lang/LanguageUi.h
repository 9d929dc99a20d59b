#pragma once
// Reading a language file into the text table, and the language preference.
// Applying the table to the main window's controls is the window's own
// (app/WindowTexts.h).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/LanguageTable.h"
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

// Switches the texts to the language of `code`: stores the code as the user's
// preference (a store that cannot be written keeps the old one; the switch
// goes on) and lays the language's file over the table. False, with nothing
// changed, for a code that is not one of the four.
bool switchLanguage(LanguageTable& table, FileSystem& files, SettingsStore& settings, std::string_view folder,
                    std::string_view code, std::string_view codePage);

// The language preference: the user's value, else the system's default; at
// most 7 characters, not normalised (possibly empty).
std::string readLanguagePreference(SettingsStore& settings);

}  // namespace qv
