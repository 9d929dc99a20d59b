#pragma once
// The program's icon in the notification area and its one-item pop-up menu.
// The icon reports the mouse to its owner window as kTrayCallbackMessage,
// the mouse message in lParam; classifyTrayMessage says what it asks for:
// a left double click brings the window back, a right button release opens
// the menu. When the taskbar is made anew (Explorer restarted), the owner
// receives taskbarCreatedMessage() and adds the icon again.
#include <windows.h>

#include <string>

namespace qv::win {

inline constexpr UINT kTrayIconId = 0x8012;
inline constexpr UINT kTrayCallbackMessage = 0x801C;  // in the application's message range

enum class TrayAction { None, ShowWindow, OpenMenu };

TrayAction classifyTrayMessage(LPARAM lParam);

// The message the system broadcasts when the taskbar is made anew.
UINT taskbarCreatedMessage();

class TrayIcon {
public:
    TrayIcon(HWND owner, HICON icon, std::wstring tip);
    ~TrayIcon();  // removes the icon
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Asks the notification area to show the icon; false when it refused.
    bool add();
    void remove();
    bool added() const { return added_; }

private:
    NOTIFYICONDATAW record() const;

    HWND owner_;
    HICON icon_;
    std::wstring tip_;
    bool added_ = false;
};

// A pop-up menu of one item, opened at a screen point for an owner window.
class TrayMenu {
public:
    explicit TrayMenu(const std::wstring& item);  // "&&" shows one "&"
    ~TrayMenu();
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    HMENU handle() const { return menu_; }
    // Brings the owner to the foreground and opens the menu at the point
    // (the window logic has already moved it right of the cursor); true when
    // the user chose the item.
    bool open(HWND owner, POINT at);

private:
    HMENU menu_;
};

}  // namespace qv::win
