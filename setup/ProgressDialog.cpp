/*
 * Places and widens the progress bar, shows messages and drives a dialog's timer from a plain
 * loop. layOut starts the bar image at width 0, progress widens it and lets the view process
 * events, and runModalLoop shows the dialog, then sleeps until the timer is due and fires it until
 * a modal result is set.
 */
#include "setup/ProgressDialog.h"

namespace qv {

namespace {
constexpr int kHeadingLeft = 32;
constexpr int kHeadingTop = 24;
constexpr int kProgressLeft = 24;
constexpr int kProgressTop = 54;
}  // namespace

ProgressDialog::ProgressDialog(DialogView& view, Prompter& prompter, Clock& clock, std::string caption)
    : view_(view), prompter_(prompter), clock_(clock), caption_(std::move(caption)),
      timerFormat_(clock, kDialogTimerMs) {}

void ProgressDialog::layOut() {
    view_.setPosition("LabelFormating", kHeadingLeft, kHeadingTop);
    view_.setPosition("IMGFG", 0, 0);
    view_.setPosition("IMGFR", kProgressLeft, kProgressTop);
    view_.setWidth("IMGFR", 0);
}

void ProgressDialog::progress(int width) {
    view_.setWidth("IMGFR", width);
    view_.processEvents();
}

void ProgressDialog::tell(const std::string& text) { prompter_.ask(text, caption_, Buttons::Ok); }

ModalResult runModalLoop(ProgressDialog& dialog, Clock& clock) {
    dialog.FormShow();
    dialog.FormActivate();
    while (dialog.modalResult() == ModalResult::None) {
        const std::optional<std::uint64_t> due = dialog.TimerFormat().dueInMs();
        // With no timer due, nothing in this loop could set a result any more, so it ends as
        // Cancel instead of spinning.
        if (!due) return ModalResult::Cancel;
        if (*due > 0) clock.sleepMs(static_cast<std::uint32_t>(*due));
        if (dialog.TimerFormat().expired()) dialog.TimerFormatTimer();
    }
    return dialog.modalResult();
}

}  // namespace qv
