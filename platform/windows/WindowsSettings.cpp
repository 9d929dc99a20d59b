/*
 * Reads and writes settings as registry strings, converting between narrow and wide text at the
 * border. Both read methods go through readString, which differs for them only in root, key, name
 * and size limit. Keys are opened for one call and closed again, so no handle outlives it.
 */
#include "platform/windows/WindowsSettings.h"

#include <windows.h>

#include "platform/windows/WideText.h"

namespace qv::win {

namespace {

constexpr DWORD kLanguageValueBytes = 16;  // 7 UTF-16 characters and the terminator
constexpr DWORD kValueBytes = 1024;

std::optional<std::string> readString(HKEY root, const wchar_t* key, std::string_view name, DWORD maxBytes) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return std::nullopt;
    // One character more than the size passed to the query, so a null always follows the data.
    std::wstring text(maxBytes / sizeof(wchar_t) + 1, L'\0');
    DWORD type = 0;
    DWORD size = maxBytes;
    const LSTATUS status =
        RegQueryValueExW(opened, widen(name).c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size);
    RegCloseKey(opened);
    // A value larger than maxBytes fails with ERROR_MORE_DATA and is reported as absent, not cut
    // short.
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    // The size counts bytes and usually includes the terminator: "de" arrives as 6 bytes, becomes
    // 3 characters, and loses the null below.
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return narrow(text);
}

}  // namespace

std::optional<std::string> WindowsSettings::readUserValue(std::string_view name) {
    const DWORD room = name == kSettingLanguage ? kLanguageValueBytes : kValueBytes;
    return readString(HKEY_CURRENT_USER, userKey_.c_str(), name, room);
}

bool WindowsSettings::writeUserValue(std::string_view name, std::string_view value) {
    // Checked before the key is opened, so a refused value does not create the key either.
    if (value.find_first_of("\r\n") != std::string_view::npos) return false;
    HKEY opened = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, userKey_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &opened, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const std::wstring text = widen(value);
    const LSTATUS status =
        RegSetValueExW(opened, widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
    return status == ERROR_SUCCESS;
}

std::string WindowsSettings::systemLanguageCode() {
    return readString(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\Language\\", kSettingLanguage,
                      kLanguageValueBytes)
        .value_or("");
}

}  // namespace qv::win
