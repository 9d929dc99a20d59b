#pragma once
// SettingsStore on Linux: a small "Name=Value" file in the user's
// configuration folder, $XDG_CONFIG_HOME/Parvelin/KLVHollowmark.conf (or
// ~/.config/Parvelin/KLVHollowmark.conf); the system's default language comes
// from the locale (LC_ALL, LC_MESSAGES, LANG).
#include <string>

#include "platform/Settings.h"

namespace qv {

// The default language for a POSIX locale name ("zh_TW.UTF-8", "ja_JP"):
// zh_TW and zh_HK give 0404, zh_CN and zh_SG 0804, ja 0411, anything else 0409.
std::string_view languageCodeForLocale(std::string_view locale);

class LinuxSettings final : public SettingsStore {
public:
    // The store of the current user, with the locale of the environment.
    static LinuxSettings forCurrentUser();
    // A store in the given file, with the given locale name ("zh_TW.UTF-8").
    LinuxSettings(std::string filePath, std::string locale)
        : filePath_(std::move(filePath)), locale_(std::move(locale)) {}

    std::optional<std::string> readUserValue(std::string_view name) override;
    bool writeUserValue(std::string_view name, std::string_view value) override;
    std::string systemLanguageCode() override;

    const std::string& filePath() const { return filePath_; }

private:
    std::string filePath_;
    std::string locale_;
};

}  // namespace qv
