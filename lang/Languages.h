#pragma once
// The four languages of the user interface, in the order of the language box.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct LanguageInfo {
    int boxItem;
    std::string_view itemText;  // UTF-8
    std::string_view code;
    std::string_view fileName;
    // The word on a message box's Cancel button (the language table names only OK).
    std::string_view cancelWord;
};

inline constexpr std::array<LanguageInfo, 4> kLanguages{{
    {0, "English", "0409", "Lang0409.DAT", "Cancel"},
    {1, "中文(繁體)", "0404", "Lang0404.DAT", "取消"},
    {2, "中文(简体)", "0804", "Lang0804.DAT", "取消"},
    {3, "日本語", "0411", "Lang0411.DAT", "キャンセル"},
}};

inline constexpr std::string_view kEnglishCode = "0409";

// True only for "0409", "0404", "0804", "0411", compared exactly.
bool isLanguageCode(std::string_view code);

// One of the four codes unchanged; anything else becomes "0409".
std::string normaliseLanguageCode(std::string_view code);

// The language box: item 0..3 to its code and back (an unknown code gives item 0).
std::optional<std::string_view> languageCodeForItem(int item);
int languageItemForCode(std::string_view code);

// folder + "/" + the language's file name; nullopt for a code that is not one
// of the four, so a setting's value never reaches a path unchecked.
std::optional<std::string> languageFilePath(std::string_view folder, std::string_view code);

}  // namespace qv
