#pragma once
// The frame of a small modal progress dialog: a captioned pop-up window
// owned by the main window, which it disables while it runs. Activation
// starts a one-shot timer; its tick runs the dialog's job on the window's own
// message loop, and the job's end (finish) closes the window and returns from
// runModal. Nothing else closes it: the close box, Alt+F4, Esc and WM_CLOSE
// are refused until the job has finished, so the dialog cannot be closed
// before its job ends. The job lets pending events run through
// processEvents (repaints, moving the window), which never start it again.
#include <windows.h>

#include <functional>
#include <string>
#include "winui/WindowProc.h"

namespace qv::win {

class ModalProgressWindow : public WindowHolder {
public:
    using Job = std::function<void(ModalProgressWindow& window)>;
    using Painter = std::function<void(HDC dc, UINT dpi)>;

    // clientWidth x clientHeight in logical pixels; paint draws the client area.
    ModalProgressWindow(HWND owner, const std::wstring& caption, SIZE client, Painter paint);
    ~ModalProgressWindow();
    ModalProgressWindow(const ModalProgressWindow&) = delete;
    ModalProgressWindow& operator=(const ModalProgressWindow&) = delete;

    // Places the dialog's frame at the owner's frame origin + (dx, dy) logical pixels.
    void placeBesideOwner(int dx, int dy);
    // Shows the window, runs the job once after timerMs of activation, and
    // returns the result the job finished with once it has; 0 when the window
    // went before (destroyed with its owner), -1 when it could not be made.
    int runModal(UINT timerMs, Job job);
    // Called by the job: the dialog closes with this result when the job returns.
    void finish(int result);
    // Runs what is waiting in the message queue, then returns.
    void processEvents();
    // Repaints the client area (after the job changed what paint draws).
    void repaint();

    UINT dpi() const;
    bool finished() const { return finished_; }

    LRESULT answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void runJob();

    HWND owner_;
    Painter paint_;
    SIZE client_;
    Job job_;
    UINT timerMs_ = 0;
    bool timerStarted_ = false;
    bool jobStarted_ = false;
    bool finished_ = false;
    bool closing_ = false;
    int result_ = 0;
};

}  // namespace qv::win
