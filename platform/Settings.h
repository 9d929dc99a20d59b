#pragma once
// The per-user setting store of the program (one text value per name), and
// the system's default language.
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The user's value; nullopt when missing or unreadable.
    virtual std::optional<std::string> readUserValue(std::string_view name) = 0;
    // Creates the store when missing; false when it cannot be written (or the
    // value holds a line break).
    virtual bool writeUserValue(std::string_view name, std::string_view value) = 0;
    // The system's default language code ("0409", "0404", ...); may be empty.
    virtual std::string systemLanguageCode() = 0;
};

// Setting names.
inline constexpr std::string_view kSettingLanguage = "Default";
inline constexpr std::string_view kSettingCodePage = "CodePage";

}  // namespace qv
