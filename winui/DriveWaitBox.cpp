#include "winui/DriveWaitBox.h"

#include "app/WindowTexts.h"
#include "platform/windows/WideText.h"
#include "winui/Dpi.h"
#include "winui/UiFonts.h"

namespace qv::win {
namespace {

constexpr int kWidth = 420;  // at 96 DPI
constexpr int kHeight = 120;
constexpr int kMargin = 16;
constexpr int kFontPixels = 15;

}  // namespace

void DriveWaitBox::waiting() {
    if (box_ != nullptr) return;
    const UINT dpi = windowDpi(owner_);
    const int width = scaled(kWidth, dpi);
    const int height = scaled(kHeight, dpi);
    RECT over{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner_ != nullptr) GetWindowRect(owner_, &over);
    const int x = over.left + (over.right - over.left - width) / 2;
    const int y = over.top + (over.bottom - over.top - height) / 2;

    // A window of the system's static class carries the caption; a child of
    // the same class carries the words (SS_NOPREFIX: a language file's words
    // never turn a character into a mnemonic).
    box_ = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, L"STATIC", widen(windowCaption(texts_)).c_str(),
                           WS_POPUP | WS_CAPTION, x, y, width, height, owner_, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
    if (box_ == nullptr) return;
    RECT client{};
    GetClientRect(box_, &client);
    const int margin = scaled(kMargin, dpi);
    HWND words =
        CreateWindowExW(0, L"STATIC", widen(driveWaitText(texts_)).c_str(),
                        WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, margin, margin, client.right - 2 * margin,
                        client.bottom - 2 * margin, box_, nullptr, GetModuleHandleW(nullptr), nullptr);
    font_ = createUiFont(language_ ? language_() : LANGID{0x0409}, kFontPixels, dpi);
    if (words != nullptr && font_ != nullptr) SendMessageW(words, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

    if (owner_ != nullptr) ownerWasEnabled_ = EnableWindow(owner_, FALSE) == 0;
    ShowWindow(box_, SW_SHOWNOACTIVATE);
    ++timesShown_;
    // Painted now: the wait goes on without the message loop.
    RedrawWindow(box_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
}

void DriveWaitBox::waitOver() {
    if (box_ == nullptr) return;
    if (owner_ != nullptr && ownerWasEnabled_) EnableWindow(owner_, TRUE);
    DestroyWindow(box_);
    box_ = nullptr;
    if (font_ != nullptr) DeleteObject(font_);
    font_ = nullptr;
}

}  // namespace qv::win
