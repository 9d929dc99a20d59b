/*
 * Drives a dialog whose job runs from a timer tick. runModalLoop enables the timer, sleeps until
 * it is due and calls the job, which leaves its result through finish.
 */
#include "frontend/ProgressDialog.h"

namespace qv {

ProgressDialog::ProgressDialog(DialogView& view, Prompter& prompter, Clock& clock, std::string caption)
    : view_(view),
      prompter_(prompter),
      clock_(clock),
      caption_(std::move(caption)),
      timerFormat_(clock, kDialogTimerMs) {}

void ProgressDialog::progress(std::uint32_t done) {
    view_.setProgress(done, kProgressSteps);
    // The job holds up the modal loop while it runs, so pending repaints get their turn here.
    view_.processEvents();
}

void ProgressDialog::tell(const std::string& text) { prompter_.ask(text, caption_, Buttons::Ok); }

ModalResult runModalLoop(ProgressDialog& dialog, Clock& clock) {
    dialog.FormShow();
    dialog.FormActivate();
    while (dialog.modalResult() == ModalResult::None) {
        const std::optional<std::uint64_t> due = dialog.TimerFormat().dueInMs();
        if (!due) return ModalResult::Cancel;
        if (*due > 0) clock.sleepMs(static_cast<std::uint32_t>(*due));
        // If the sleep ended early, the next pass waits out the remainder.
        if (dialog.TimerFormat().expired()) dialog.TimerFormatTimer();
    }
    return dialog.modalResult();
}

}  // namespace qv
