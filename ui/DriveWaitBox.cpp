#include "ui/DriveWaitBox.h"

#include <QCoreApplication>

#include "app/WindowTexts.h"

namespace qv::ui {

void DriveWaitBox::waiting() {
    if (box_ != nullptr) return;
    held_ = std::make_unique<ModalScope>();
    box_ = new QMessageBox(QMessageBox::Information, QString::fromStdString(windowCaption(texts_)),
                           QString::fromStdString(driveWaitText(texts_)), QMessageBox::NoButton, owner_);
    box_->setTextFormat(Qt::PlainText);  // a language file's words: never markup
    box_->setAttribute(Qt::WA_DeleteOnClose);
    box_->setWindowModality(Qt::NonModal);
    box_->show();
    ++timesShown_;
    // Painted now: the wait goes on without the event loop.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void DriveWaitBox::waitOver() {
    if (box_ != nullptr) box_->close();  // deletes it
    box_ = nullptr;
    held_.reset();
}

}  // namespace qv::ui
