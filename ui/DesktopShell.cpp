/*
 * Carries out what the logic asks of the window and the tray icon on Qt objects, and passes tray
 * and menu events back through the hooks. Each hook is tested before its call, so an empty one
 * makes its event do nothing.
 */
#include "ui/DesktopShell.h"

#include <QCursor>

#include "app/TFm_Main.h"
#include "ui/Artwork.h"
#include "ui/MainWindow.h"

namespace qv::ui {

DesktopShell::DesktopShell(MainWindow& window, Hooks hooks) : window_(window), hooks_(std::move(hooks)) {}

DesktopShell::~DesktopShell() = default;

void DesktopShell::addTrayIcon(const std::string& tip) {
    if (!tray_) {
        tray_ = std::make_unique<QSystemTrayIcon>(programIcon());
        QObject::connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
            if (!hooks_.trayClick) return;
            // Trigger, a single activation, counts as the double click too, so one plain click on
            // the icon already reports LeftDoubleClick.
            if (why == QSystemTrayIcon::DoubleClick || why == QSystemTrayIcon::Trigger) {
                hooks_.trayClick(TrayClick::LeftDoubleClick);
            } else if (why == QSystemTrayIcon::Context) {
                hooks_.trayClick(TrayClick::RightButtonUp);
            }
        });
    }
    tray_->setToolTip(QString::fromStdString(tip));
    tray_->show();
}

void DesktopShell::removeTrayIcon() {
    // Hidden, not destroyed: a later addTrayIcon() shows the same object again, and its activation
    // handler is not connected a second time.
    if (tray_) tray_->hide();
}

void DesktopShell::showWindow() { window_.show(); }

void DesktopShell::hideWindow() { window_.hide(); }

void DesktopShell::bringToFront() {
    window_.raise();
    window_.activateWindow();
}

std::optional<ScreenPoint> DesktopShell::cursorPosition() const {
    const QPoint at = QCursor::pos();
    return ScreenPoint{at.x(), at.y()};
}

void DesktopShell::openTrayMenu(ScreenPoint at, const std::string& itemCaption) {
    // Replacing the pointer deletes the menu opened before, with its item. The member has to hold
    // the new one, since popup() returns while the menu is still open.
    menu_ = std::make_unique<QMenu>();
    // "&&" shows as a plain "&" in a menu item, as the caption intends.
    QAction* item = menu_->addAction(QString::fromStdString(itemCaption));
    item->setObjectName("PMExit");
    QObject::connect(item, &QAction::triggered, this, [this] {
        if (hooks_.exitItem) hooks_.exitItem();
    });
    menu_->popup(QPoint(at.x, at.y));
    // Opened from the keyboard (the menu key or Shift+F10 on the icon, where the
    // notification area passes them on), Enter picks the item at once.
    menu_->setActiveAction(item);
}

void DesktopShell::requestClose() {
    if (hooks_.closeRequest) hooks_.closeRequest();
}

void DesktopShell::terminate() {
    if (hooks_.terminate) hooks_.terminate();
}

bool DesktopShell::trayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

}  // namespace qv::ui
