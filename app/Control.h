#pragma once
// The main window's controls that its logic and its texts address, each name
// written once: the enum and the names a front end gives its widgets come from
// the one list below. A misspelled control does not compile.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

// The window's own (device box, button pictures, tab strip, menu labels),
// then the pages': Status (digit 0), Setup Area (2), Format Disk (6), About,
// Login (1, 5) and Change Password (3).
// clang-format off
#define QV_MAIN_WINDOW_CONTROLS(X)                                                                             \
    X(CBDevice) X(LabelUSBDevice) X(LabelProductLine) X(ImageBTNG) X(ImageBTNR)                                \
    X(TS10) X(TS11) X(TS20) X(TS21) X(TS30) X(TS31) X(TS40) X(TS41)                                            \
    X(LabelMenu1) X(LabelMenu2) X(LabelMenu3) X(LabelMenu4)                                                    \
    X(Label0TotalSize) X(IMGS0USB2) X(IMGS0USB1) X(Label0PrivateDesc) X(Label0PublicDesc)                      \
    X(Label0PrivateSize) X(Label0PublicSize) X(LabelStatusPasswordDesc) X(LabelStatusPrivateZoneDesc)          \
    X(ImageStatusNon) X(ImageStatusUnlock) X(ImageStatusLock) X(ImageStatusSetup) X(LabelStatusSetup)          \
    X(ImageChangePassword) X(LabelChangePassword) X(ImageStatusLockUnlock) X(LabelStatusLockUnlock)            \
    X(Label2SelectLanguage) X(CBLanguage)                                                                      \
    X(Label2ReSizeDesc) X(IMGT2USB2) X(IMGT2USB1) X(Label2TotalSize) X(IMG2ResizeS1) X(IMG2ResizeS2)           \
    X(Label2PrivateDesc) X(Label2PublicDesc) X(Label2PrivateSize) X(Label2PublicSize) X(ImageSetup)            \
    X(LabelSetup)                                                                                              \
    X(Label6FormatDesc) X(IMGT6USB2) X(IMGT6USB1) X(Label6PrivateDesc) X(Label6PublicDesc)                     \
    X(Label6PrivateSize) X(Label6PublicSize) X(Label6TotalSize) X(ImageFormat) X(LabelFormat)                  \
    X(LabelAbout2)                                                                                             \
    X(Label1InputPassword) X(Edit5Password) X(ImageLogin) X(LabelLogin) X(Label1ForgetPassword)                \
    X(Label1PasswordHint)                                                                                      \
    X(Label3T) X(Label3OldPassword) X(Label3NewPassword) X(Label3ConfirmPassword) X(Label3Hint)                \
    X(Edit3OldPassword) X(Edit3NewPassword) X(Edit3ConfirmPassword) X(Edit3Hint) X(ImageSetPassword)           \
    X(LabelSetPassword) X(ImagePasswordLock) X(ImagePasswordUnlock)
// clang-format on

enum class Control : std::uint8_t {
#define QV_CONTROL_ENUMERATOR(name) name,
    QV_MAIN_WINDOW_CONTROLS(QV_CONTROL_ENUMERATOR)
#undef QV_CONTROL_ENUMERATOR
};

inline constexpr std::array kControlNames{
#define QV_CONTROL_NAME(name) std::string_view(#name),
    QV_MAIN_WINDOW_CONTROLS(QV_CONTROL_NAME)
#undef QV_CONTROL_NAME
};

inline constexpr std::size_t kControlCount = kControlNames.size();

// Every control, in the order of the list.
inline constexpr std::array<Control, kControlCount> allControls() {
    std::array<Control, kControlCount> all{};
    for (std::size_t i = 0; i < kControlCount; ++i) all[i] = static_cast<Control>(i);
    return all;
}

constexpr std::string_view controlName(Control control) { return kControlNames[static_cast<std::size_t>(control)]; }
constexpr std::size_t controlIndex(Control control) { return static_cast<std::size_t>(control); }

// The control of that name; nullopt for a name that is none of them.
constexpr std::optional<Control> controlNamed(std::string_view name) {
    for (std::size_t i = 0; i < kControlCount; ++i) {
        if (kControlNames[i] == name) return static_cast<Control>(i);
    }
    return std::nullopt;
}

// Labels are the captions laid over pictures and pages; a disabled label
// lets clicks through to nothing (the picture under it still reacts).
constexpr bool isLabel(Control control) { return controlName(control).starts_with("Label"); }

}  // namespace qv
