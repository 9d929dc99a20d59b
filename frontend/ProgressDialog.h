#pragma once
// The small modal progress dialog shared by the setup run and the format run:
// a heading, a progress bar, and a one-shot timer whose first tick does the
// whole job. Activation enables the timer; the job ends by setting the modal
// result. A job's progress counts in steps of the whole run (kProgressSteps);
// the front end maps them onto its bar.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "frontend/OneShotTimer.h"
#include "frontend/Prompter.h"
#include "platform/Clock.h"

namespace qv {

enum class ModalResult : int { None = 0, Ok = 1, Cancel = 2 };

inline constexpr std::uint32_t kProgressSteps = 282;   // a whole job: the full width of the dialog's bar
inline constexpr std::uint32_t kDialogTimerMs = 1000;  // TimerFormat's interval
inline constexpr int kDialogOffsetLeft = 58;           // from the main window's left edge
inline constexpr int kDialogOffsetTop = 180;           // from the main window's top edge

// The dialog as a front end shows it: a heading (LabelFormating) and a
// progress bar (IMGFR) over a background (IMGFG).
class DialogView {
public:
    virtual ~DialogView() = default;
    virtual void setHeading(const std::string& text) = 0;
    // done of total steps of the job; 0 empties the bar, total fills it.
    virtual void setProgress(std::uint32_t done, std::uint32_t total) = 0;
    // Places the dialog at the main window's left + dx and top + dy.
    virtual void placeBesideOwner(int dx, int dy) = 0;
    // Lets the user interface handle what is pending (repaints above all).
    virtual void processEvents() = 0;
};

class ProgressDialog;

// Makes the dialogs' windows and runs them modally.
class DialogHost {
public:
    virtual ~DialogHost() = default;
    virtual std::unique_ptr<DialogView> createDialogView(std::string_view formName) = 0;
    // Shows the dialog, calls FormActivate, runs TimerFormatTimer when
    // TimerFormat expires, and returns once the modal result is set.
    virtual ModalResult showModal(ProgressDialog& dialog) = 0;
};

class ProgressDialog {
public:
    ProgressDialog(DialogView& view, Prompter& prompter, Clock& clock, std::string caption);
    virtual ~ProgressDialog() = default;
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;

    void FormActivate() { timerFormat_.enable(); }
    void FormShow() {}
    void setInitialLanguage() {}
    OneShotTimer& TimerFormat() { return timerFormat_; }
    // The job; runs once (it disables the timer first).
    virtual void TimerFormatTimer() = 0;

    ModalResult modalResult() const { return modalResult_; }
    const std::string& caption() const { return caption_; }
    DialogView& view() { return view_; }
    void setHeading(const std::string& text) { view_.setHeading(text); }

protected:
    // The bar starts empty (the controls' places are the front end's).
    void layOut() { view_.setProgress(0, kProgressSteps); }
    // Moves the bar to done of kProgressSteps and lets the interface catch up.
    void progress(std::uint32_t done);
    // A message box with the dialog's caption and an OK button.
    void tell(const std::string& text);
    void finish(ModalResult result) { modalResult_ = result; }
    Clock& clock() { return clock_; }

private:
    DialogView& view_;
    Prompter& prompter_;
    Clock& clock_;
    std::string caption_;
    OneShotTimer timerFormat_;
    ModalResult modalResult_ = ModalResult::None;
};

// A modal loop without a toolkit: activates the dialog, waits on the clock
// for its timer and runs the job. A dialog whose timer is off and that set no
// result ends with Cancel rather than waiting for ever.
ModalResult runModalLoop(ProgressDialog& dialog, Clock& clock);

}  // namespace qv
