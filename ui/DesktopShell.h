#pragma once
// The window as a whole and the notification-area icon. When the desktop has
// no notification area the icon cannot bring a hidden window back, so closing
// the window leaves through "Lock && Exit" instead of hiding it (see
// trayAvailable()).
#include <functional>
#include <memory>

#include <QMenu>
#include <QSystemTrayIcon>

#include "app/AppServices.h"
#include "app/ViewEvents.h"

namespace qv::ui {

class MainWindow;

class DesktopShell final : public QObject, public Shell {
public:
    struct Hooks {
        std::function<void(TrayClick click)> trayClick;  // TFm_Main::OnTrayIcon
        std::function<void()> exitItem;                  // the menu's only item
        std::function<void()> closeRequest;              // the window's close, run by the program
        std::function<void()> terminate;                 // ends the program now
    };
    DesktopShell(MainWindow& window, Hooks hooks);
    ~DesktopShell() override;

    void addTrayIcon(const std::string& tip) override;
    void removeTrayIcon() override;
    void showWindow() override;
    void hideWindow() override;
    void bringToFront() override;
    std::optional<ScreenPoint> cursorPosition() const override;
    void openTrayMenu(ScreenPoint at, const std::string& itemCaption) override;
    void requestClose() override;
    void terminate() override;

    // Whether hiding the window leaves a way back to it.
    bool trayAvailable() const;
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    QMenu* trayMenu() const { return menu_.get(); }

private:
    MainWindow& window_;
    Hooks hooks_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> menu_;
};

}  // namespace qv::ui
