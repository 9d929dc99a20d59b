#pragma once
// SettingsStore on Windows: string values under the current user's key
// "Software\Parvelin\KLVHollowmark"; the system's default language is the
// value "Default" under the machine's "SYSTEM\CurrentControlSet\Control\Nls\Language".
// Both keys are opened for reading only when read; the language values are
// read with room for 7 characters and the terminator.
#include <string>

#include "platform/Settings.h"

namespace qv::win {

inline constexpr const wchar_t* kUserSettingsKey = L"Software\\Parvelin\\KLVHollowmark";

class WindowsSettings final : public SettingsStore {
public:
    // The store of the current user.
    static WindowsSettings forCurrentUser() { return WindowsSettings(kUserSettingsKey); }
    // A store under another key of the current user (tests).
    explicit WindowsSettings(std::wstring userKey) : userKey_(std::move(userKey)) {}

    std::optional<std::string> readUserValue(std::string_view name) override;
    bool writeUserValue(std::string_view name, std::string_view value) override;
    std::string systemLanguageCode() override;

private:
    std::wstring userKey_;
};

}  // namespace qv::win
