/*
 * Answers lookups between box items, codes and file names by walking kLanguages, so a language's
 * details are kept in one row.
 */
#include "lang/Languages.h"

namespace qv {

bool isLanguageCode(std::string_view code) {
    for (const auto& language : kLanguages) {
        if (language.code == code) return true;
    }
    return false;
}

std::string normaliseLanguageCode(std::string_view code) {
    return std::string(isLanguageCode(code) ? code : kEnglishCode);
}

std::optional<std::string_view> languageCodeForItem(int item) {
    for (const auto& language : kLanguages) {
        if (language.boxItem == item) return language.code;
    }
    return std::nullopt;
}

int languageItemForCode(std::string_view code) {
    for (const auto& language : kLanguages) {
        if (language.code == code) return language.boxItem;
    }
    // Item 0 is English, which matches the fallback of normaliseLanguageCode.
    return 0;
}

std::optional<std::string> languageFilePath(std::string_view folder, std::string_view code) {
    for (const auto& language : kLanguages) {
        // The code is only compared; the name comes from the table, so "lang" and "0411" give
        // "lang/Lang0411.DAT".
        if (language.code == code) return std::string(folder) + "/" + std::string(language.fileName);
    }
    return std::nullopt;
}

}  // namespace qv
