/*
 * Runs a job inside a modal dialog that shows its progress. showModal sets the title, queues a
 * first step and enters exec(); once the loop turns, that step calls FormShow and FormActivate and
 * reads the dialog's timer, whose delay leads to the job, TimerFormatTimer. finish() then ends
 * exec(), and its code becomes the caller's answer. Until finish() has set finished_, close events
 * are refused.
 */
#include "ui/ProgressDialogWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>

#include "ui/Artwork.h"
#include "ui/ModalDepth.h"

namespace qv::ui {

namespace {
constexpr int kDialogWidth = 331;
constexpr int kDialogHeight = 99;
constexpr int kBarPixels = 282;  // the progress picture of a finished job
}  // namespace

ProgressDialogWindow::ProgressDialogWindow(QWidget* owner, const std::string& formName)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      owner_(owner) {
    setObjectName(QString::fromStdString(formName));
    setModal(true);
    setFixedSize(kDialogWidth, kDialogHeight);
    auto* background = new PictureControl("IMGFG", std::nullopt, this, {});
    background->setPicture(artwork("dialog_background"), false);
    background->setGeometry(0, 0, 330, 100);
    background->setScaledContents(true);
    auto* heading = new CaptionControl("LabelFormating", std::nullopt, this, {});
    QFont font = heading->font();
    font.setPixelSize(13);
    font.setBold(true);
    heading->setFont(font);
    heading->setGeometry(32, 24, 216, 22);
    // The share of the job done, at the bar's right end above it.
    auto* percent = new CaptionControl("LabelPercent", std::nullopt, this, {});
    percent->setFont(font);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    percent->setGeometry(250, 24, 56, 22);
    percent->setText(QStringLiteral("0%"));
    auto* bar = new PictureControl("IMGFR", std::nullopt, this, {});
    bar->setPicture(artwork("progress"), false);
    // Starts with no width and grows to the right; full, it ends at 24 + 282 = 306, level with the
    // percent label's right edge (250 + 56).
    bar->setGeometry(24, 54, 0, 30);
    controls_ = {{"IMGFG", background}, {"LabelFormating", heading}, {"IMGFR", bar}, {"LabelPercent", percent}};
}

QWidget* ProgressDialogWindow::control(std::string_view name) const {
    auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

void ProgressDialogWindow::setHeading(const std::string& text) {
    if (auto* label = dynamic_cast<QLabel*>(control("LabelFormating"))) label->setText(QString::fromStdString(text));
}

// Width and percentage are rounded down, with done capped at total: 50 of 200 gives 70 pixels and
// 25%. A total of 0 counts as finished. The product is 64-bit because done * 282 outgrows 32 bits
// above some 15 million.
void ProgressDialogWindow::setProgress(std::uint32_t done, std::uint32_t total) {
    QWidget* bar = control("IMGFR");
    if (bar == nullptr) return;
    const std::uint64_t pixels = total == 0 ? kBarPixels : std::uint64_t{std::min(done, total)} * kBarPixels / total;
    bar->resize(static_cast<int>(pixels), bar->height());
    if (auto* percent = dynamic_cast<QLabel*>(control("LabelPercent"))) {
        const std::uint64_t share = total == 0 ? 100 : std::uint64_t{std::min(done, total)} * 100 / total;
        percent->setText(QString::number(share) + QStringLiteral("%"));
    }
}

void ProgressDialogWindow::placeBesideOwner(int dx, int dy) {
    if (owner_ != nullptr) move(owner_->frameGeometry().topLeft() + QPoint(dx, dy));
}

// The job runs inside an event handler, so the window repaints meanwhile only through a call like
// this. Qt keeps the user's input for a later pass.
void ProgressDialogWindow::processEvents() {
    // Repaints and timers only: the user cannot start anything while the job runs.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgressDialogWindow::finish(int result) {
    // Set before done(), so a close event that comes with the ending is let through.
    finished_ = true;
    done(result);
}

void ProgressDialogWindow::closeEvent(QCloseEvent* event) {
    if (finished_) return QDialog::closeEvent(event);
    event->ignore();  // the job decides when the dialog ends
}

void ProgressDialogWindow::keyPressEvent(QKeyEvent* event) {
    // QDialog answers Esc with reject(), which would end exec() with the job still under way.
    if (event->key() == Qt::Key_Escape) return event->ignore();
    QDialog::keyPressEvent(event);
}

std::unique_ptr<DialogView> QtDialogHost::createDialogView(std::string_view formName) {
    return std::make_unique<ProgressDialogWindow>(owner_, std::string(formName));
}

ModalResult QtDialogHost::showModal(ProgressDialog& dialog) {
    auto* window = dynamic_cast<ProgressDialogWindow*>(&dialog.view());
    if (window == nullptr) return ModalResult::Cancel;  // a view this host did not make
    const ModalScope modal;
    std::string title = dialog.caption();
    if (driveName_) {
        // Trailing spaces go first, so a label of nothing but spaces adds no dash to the title.
        std::string drive = driveName_();
        while (!drive.empty() && drive.back() == ' ') drive.pop_back();
        if (!drive.empty()) title += " \xE2\x80\x94 " + drive;  // an em dash, then the drive's label
    }
    window->setWindowTitle(QString::fromStdString(title));

    // Holds dialog by reference, so it must be called before showModal returns.
    auto runJob = [this, window, &dialog] {
        dialog.TimerFormatTimer();
        if (jobDone_) jobDone_(*window);
        const ModalResult result = dialog.modalResult();
        // A job that leaves no result counts as cancelled; the loop ends either way.
        window->finish(static_cast<int>(result == ModalResult::None ? ModalResult::Cancel : result));
    };
    QTimer::singleShot(0, window, [this, window, &dialog, runJob] {
        dialog.FormShow();
        dialog.FormActivate();
        if (shown_) shown_(*window);
        // Read only now, so that a timer started by FormShow or FormActivate counts.
        const std::optional<std::uint64_t> due = dialog.TimerFormat().dueInMs();
        if (!due) {
            window->finish(static_cast<int>(ModalResult::Cancel));  // a timer that never runs ends the dialog
            return;
        }
        // A waiter takes over the delay; the dialog stays open until it calls runJob.
        if (waiter_) return waiter_(*due, runJob);
        QTimer::singleShot(std::chrono::milliseconds(*due), window, runJob);
    });
    const int code = window->exec();
    return code == static_cast<int>(ModalResult::Ok) ? ModalResult::Ok : ModalResult::Cancel;
}

}  // namespace qv::ui
