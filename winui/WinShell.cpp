/*
 * Carries out the program logic's window and tray requests on the main window, and passes events
 * back through hooks. Tray messages enter at answer(), are classified and leave as clicks; a
 * choice in the menu leaves through its own hook. Hooks may be empty, and each is tested before it
 * is called.
 */
#include "winui/WinShell.h"

#include "platform/windows/WideText.h"

namespace qv::win {

WinShell::WinShell(HWND window, HICON icon, Hooks hooks) : window_(window), icon_(icon), hooks_(std::move(hooks)) {}

void WinShell::addTrayIcon(const std::string& tip) {
    // Replacing an earlier icon object removes its icon here, before the add below reuses the same
    // window and id.
    tray_ = std::make_unique<TrayIcon>(window_, icon_, widen(tip));
    tray_->add();
}

void WinShell::removeTrayIcon() {
    // The object stays but is no longer marked as added, so a new taskbar does not bring the icon
    // back.
    if (tray_) tray_->remove();
}

void WinShell::showWindow() { ShowWindow(window_, SW_SHOW); }

void WinShell::hideWindow() { ShowWindow(window_, SW_HIDE); }

void WinShell::bringToFront() {
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
}

std::optional<ScreenPoint> WinShell::cursorPosition() const {
    POINT at{};
    if (!GetCursorPos(&at)) return std::nullopt;
    return ScreenPoint{at.x, at.y};
}

void WinShell::openTrayMenu(ScreenPoint at, const std::string& itemCaption) {
    TrayMenu menu(widen(itemCaption));
    const POINT point{at.x, at.y};
    const bool chosen = hooks_.openMenu ? hooks_.openMenu(menu, point) : menu.open(window_, point);
    if (chosen && hooks_.exitItem) hooks_.exitItem();
}

void WinShell::requestClose() {
    if (hooks_.closeRequest) hooks_.closeRequest();
}

void WinShell::terminate() {
    if (hooks_.terminate) hooks_.terminate();
}

std::optional<LRESULT> WinShell::answer(UINT message, WPARAM, LPARAM lParam) {
    if (message == kTrayCallbackMessage) {
        if (!hooks_.trayClick) return 0;
        switch (classifyTrayMessage(lParam)) {
            case TrayAction::ShowWindow: hooks_.trayClick(TrayClick::LeftDoubleClick); break;
            case TrayAction::OpenMenu: hooks_.trayClick(TrayClick::RightButtonUp); break;
            case TrayAction::None: break;
        }
        return 0;
    }
    // The message number is registered at run time, so it cannot be a case label.
    if (message == taskbarCreatedMessage() && tray_ && tray_->added()) {
        tray_->add();
        return 0;
    }
    return std::nullopt;
}

}  // namespace qv::win
