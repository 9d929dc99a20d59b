/*
 * Wraps the notification-area icon and its pop-up menu. The icon is identified by owner window and
 * id, so adding and deleting both build their data from the same record, and a flag remembers
 * whether the last add succeeded.
 */
#include "winui/TrayIcon.h"

#include <shellapi.h>

#include <algorithm>

namespace qv::win {
namespace {

// Must not be 0, which TrackPopupMenu returns when the menu is dismissed without a choice.
constexpr UINT kMenuItem = 1;

}  // namespace

TrayAction classifyTrayMessage(LPARAM lParam) {
    switch (static_cast<UINT>(lParam)) {
        case WM_LBUTTONDBLCLK: return TrayAction::ShowWindow;
        case WM_RBUTTONUP: return TrayAction::OpenMenu;
        default: return TrayAction::None;
    }
}

UINT taskbarCreatedMessage() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

TrayIcon::TrayIcon(HWND owner, HICON icon, std::wstring tip) : owner_(owner), icon_(icon), tip_(std::move(tip)) {}

TrayIcon::~TrayIcon() { remove(); }

NOTIFYICONDATAW TrayIcon::record() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner_;
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayCallbackMessage;
    data.hIcon = icon_;
    // Leaves room for the terminator, which the zeroed structure supplies; a longer tip is cut
    // short.
    const std::size_t length = std::min(tip_.size(), std::size(data.szTip) - 1);
    std::copy_n(tip_.begin(), length, data.szTip);
    return data;
}

bool TrayIcon::add() {
    NOTIFYICONDATAW data = record();
    added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    return added_;
}

void TrayIcon::remove() {
    // Makes a repeated call harmless, including the destructor's after an explicit remove.
    if (!added_) return;
    NOTIFYICONDATAW data = record();
    Shell_NotifyIconW(NIM_DELETE, &data);
    added_ = false;
}

TrayMenu::TrayMenu(const std::wstring& item) : menu_(CreatePopupMenu()) {
    AppendMenuW(menu_, MF_STRING, kMenuItem, item.c_str());
}

TrayMenu::~TrayMenu() { DestroyMenu(menu_); }

bool TrayMenu::open(HWND owner, POINT at) {
    SetForegroundWindow(owner);  // so the menu closes when the user clicks elsewhere
    // TPM_RETURNCMD makes the call wait until the menu closes and return the chosen id, instead of
    // posting a command to the owner.
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);  // lets the menu's owner leave the foreground cleanly
    return chosen == kMenuItem;
}

}  // namespace qv::win
