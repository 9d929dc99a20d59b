#pragma once
// The window as a whole and the notification-area icon of the desktop
// program (winui/TrayIcon.h): the icon's mouse messages arrive at the main
// window and go to the logic as TrayClick; its one-item menu runs "Lock &&
// Exit". When the notification area refused the icon, hiding the window would
// leave no way back to it (trayAvailable()).
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "app/AppServices.h"
#include "app/ViewEvents.h"
#include "winui/TrayIcon.h"

namespace qv::win {

class WinShell final : public Shell {
public:
    struct Hooks {
        std::function<void(TrayClick click)> trayClick;  // TFm_Main::OnTrayIcon
        std::function<void()> exitItem;                  // the menu's only item
        std::function<void()> closeRequest;              // the window's close, run by the program
        std::function<void()> terminate;                 // ends the program now
        // Opens the menu; true when the item was chosen (tests choose it themselves).
        std::function<bool(TrayMenu& menu, POINT at)> openMenu;
    };
    WinShell(HWND window, HICON icon, Hooks hooks);

    void addTrayIcon(const std::string& tip) override;
    void removeTrayIcon() override;
    void showWindow() override;
    void hideWindow() override;
    void bringToFront() override;
    std::optional<ScreenPoint> cursorPosition() const override;
    void openTrayMenu(ScreenPoint at, const std::string& itemCaption) override;
    void requestClose() override;
    void terminate() override;

    bool trayAvailable() const { return tray_ != nullptr && tray_->added(); }
    // Messages of the main window the shell answers (the icon's, the taskbar made anew); nullopt for others.
    std::optional<LRESULT> answer(UINT message, WPARAM wParam, LPARAM lParam);

private:
    HWND window_;
    HICON icon_;
    Hooks hooks_;
    std::unique_ptr<TrayIcon> tray_;
};

}  // namespace qv::win
