#include "ui/MessageBoxPrompter.h"

#include <QAbstractButton>
#include <QMessageBox>

#include "ui/ModalDepth.h"

namespace qv::ui {

Answer MessageBoxPrompter::ask(const std::string& text, const std::string& caption, Buttons buttons) {
    const ModalScope modal;
    if (answerer_) return answerer_(text, caption, buttons);
    QMessageBox box(owner_);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setTextFormat(Qt::PlainText);  // texts may carry a drive's or a file's words: never markup
    box.setText(QString::fromStdString(text));
    box.setIcon(buttons == Buttons::OkCancel ? QMessageBox::Question : QMessageBox::Information);
    if (buttons == Buttons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // Cancel, the default of a question, is also what Esc and the close button answer.
    const ButtonWords words = words_ ? words_() : ButtonWords{};
    if (!words.ok.empty()) box.button(QMessageBox::Ok)->setText(QString::fromStdString(words.ok));
    if (QAbstractButton* cancel = box.button(QMessageBox::Cancel); cancel != nullptr && !words.cancel.empty()) {
        cancel->setText(QString::fromStdString(words.cancel));
    }
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

}  // namespace qv::ui
