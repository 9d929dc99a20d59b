#pragma once
// The window's notice while it waits for a drive another program holds: a
// box without buttons over the main window ("Another program is using this
// drive. Waiting for it to finish..."), painted at once, since the wait keeps
// the event loop from running; it goes when the wait is over. Meanwhile no
// user input is taken and the device timer and device events stay held off,
// as inside any modal loop.
#include <memory>

#include <QMessageBox>
#include <QPointer>

#include "app/AppServices.h"
#include "platform/DriveLockWait.h"
#include "ui/ModalDepth.h"

namespace qv::ui {

class DriveWaitBox final : public DriveLockWaitNotice {
public:
    DriveWaitBox(QWidget* owner, const TextTable& texts) : owner_(owner), texts_(texts) {}
    ~DriveWaitBox() override { waitOver(); }
    DriveWaitBox(const DriveWaitBox&) = delete;
    DriveWaitBox& operator=(const DriveWaitBox&) = delete;

    void waiting() override;
    void waitOver() override;
    // Whether the box is up, and how often it came up (for the tests).
    bool showing() const { return box_ != nullptr; }
    int timesShown() const { return timesShown_; }

private:
    QWidget* owner_;
    const TextTable& texts_;
    std::unique_ptr<ModalScope> held_;
    QPointer<QMessageBox> box_;
    int timesShown_ = 0;
};

}  // namespace qv::ui
