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
    return 0;
}

std::optional<std::string> languageFilePath(std::string_view folder, std::string_view code) {
    for (const auto& language : kLanguages) {
        if (language.code == code) return std::string(folder) + "/" + std::string(language.fileName);
    }
    return std::nullopt;
}

std::string_view languageCodeForLocale(std::string_view locale) {
    // Only the language and territory count: "zh_TW.UTF-8@x" -> "zh_TW".
    std::size_t end = locale.find_first_of(".@");
    std::string_view name = locale.substr(0, end);
    std::string_view language = name.substr(0, name.find('_'));
    std::string_view territory = name.find('_') == std::string_view::npos ? std::string_view{}
                                                                           : name.substr(name.find('_') + 1);
    if (language == "zh") {
        if (territory == "TW" || territory == "HK") return "0404";
        if (territory == "CN" || territory == "SG") return "0804";
        return kEnglishCode;
    }
    if (language == "ja") return "0411";
    return kEnglishCode;
}

}  // namespace qv
