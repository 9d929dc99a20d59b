/*
 * Runs a job on the calling thread inside a nested message loop, with a progress window in front
 * of a disabled owner. runModal stores the job and pumps messages; the timer message reaches
 * answer, which calls runJob, so the job runs inside that loop's DispatchMessageW. Until the job
 * returns the loop stands still, and the window responds only through repaint and processEvents.
 * finished_ ends the loop, while timerStarted_ and jobStarted_ keep the start single. These flags
 * are never set back, so one object serves one runModal.
 */
#include "winui/ModalProgressWindow.h"

#include "winui/Dpi.h"
#include "winui/Painting.h"
#include "winui/WindowProc.h"

namespace qv::win {
namespace {

constexpr wchar_t kModalClassName[] = L"QvModalProgress";
constexpr DWORD kModalStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kModalExStyle = WS_EX_DLGMODALFRAME;
constexpr UINT_PTR kJobTimer = 1;

}  // namespace

ModalProgressWindow::ModalProgressWindow(HWND owner, const std::wstring& caption, SIZE client, Painter paint)
    : owner_(owner), paint_(std::move(paint)), client_(client) {
    registerOwnerClass<ModalProgressWindow>(kModalClassName);
    window_ = CreateWindowExW(kModalExStyle, kModalClassName, caption.c_str(), kModalStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, client.cx, client.cy, owner, nullptr, GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) return;
    // No close item: the dialog ends with its job only.
    EnableMenuItem(GetSystemMenu(window_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    // The DPI is asked of the window itself, so it is first created with the unscaled size and
    // then resized to the outer frame around the scaled client area.
    const UINT windowDpi = dpi();
    const SIZE outer = outerSizeForClient(scaled(client.cx, windowDpi), scaled(client.cy, windowDpi), kModalStyle,
                                          kModalExStyle, windowDpi);
    SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

ModalProgressWindow::~ModalProgressWindow() {
    if (window_ != nullptr) {
        closing_ = true;
        DestroyWindow(window_);
    }
}

UINT ModalProgressWindow::dpi() const { return windowDpi(window_ != nullptr ? window_ : owner_); }

void ModalProgressWindow::placeBesideOwner(int dx, int dy) {
    // From the owner's frame, its border and title bar included.
    RECT frame{};
    // Without an owner the frame stays zero and the offsets count from the screen's origin.
    if (owner_ != nullptr) GetWindowRect(owner_, &frame);
    const POINT origin{frame.left, frame.top};
    const UINT windowDpi = dpi();
    SetWindowPos(window_, nullptr, origin.x + scaled(dx, windowDpi), origin.y + scaled(dy, windowDpi), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int ModalProgressWindow::runModal(UINT timerMs, Job job) {
    if (window_ == nullptr) return -1;
    // Stored before the window is shown, because WM_ACTIVATE can arrive inside ShowWindow or
    // SetActiveWindow, and answer then needs both to start the timer.
    job_ = std::move(job);
    timerMs_ = timerMs;
    const bool ownerWasEnabled = owner_ != nullptr && IsWindowEnabled(owner_);
    // An owner that was disabled already stays so afterwards: only what is disabled here is
    // enabled again.
    if (ownerWasEnabled) EnableWindow(owner_, FALSE);
    ShowWindow(window_, SW_SHOW);
    SetActiveWindow(window_);
    if (!timerStarted_) {  // activation already started it where the system activated the window
        timerStarted_ = true;
        SetTimer(window_, kJobTimer, timerMs_, nullptr);
    }
    MSG message{};
    // The loop also ends when the window goes another way (with its owner).
    while (!finished_ && window_ != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (message.message == WM_QUIT) PostQuitMessage(static_cast<int>(message.wParam));  // for the outer loop
    // The owner comes back before the dialog goes, so it receives the activation.
    if (ownerWasEnabled) EnableWindow(owner_, TRUE);
    closing_ = true;
    if (window_ != nullptr) DestroyWindow(window_);
    return result_;
}

// Only records the outcome. The job runs on until it returns, and a later call replaces the
// result.
void ModalProgressWindow::finish(int result) {
    result_ = result;
    finished_ = true;
}

void ModalProgressWindow::processEvents() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));  // kept for the loops around
            // Going on would make PeekMessageW find the reposted WM_QUIT again, without end.
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void ModalProgressWindow::repaint() {
    // UpdateWindow sends WM_PAINT straight to the window, so progress shows even while the job
    // holds up the loop.
    InvalidateRect(window_, nullptr, FALSE);
    UpdateWindow(window_);
}

void ModalProgressWindow::runJob() {
    KillTimer(window_, kJobTimer);
    // KillTimer leaves a WM_TIMER that is already queued, and processEvents could dispatch it
    // during the job; this flag stops a second run.
    if (jobStarted_) return;
    jobStarted_ = true;
    if (job_) job_(*this);
    if (!finished_) finish(0);             // a job that returns has ended
    PostMessageW(window_, WM_NULL, 0, 0);  // wakes the loop to see it
}

LRESULT ModalProgressWindow::answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (auto painted = answerPaintMessage(window, message, wParam, [this, window](HDC dc) {
            RECT client{};
            GetClientRect(window, &client);
            FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            if (paint_) paint_(dc, windowDpi(window));
        })) {
        return *painted;
    }
    switch (message) {
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && !timerStarted_ && job_) {
                timerStarted_ = true;
                SetTimer(window, kJobTimer, timerMs_, nullptr);
            }
            break;
        case WM_TIMER:
            if (wParam == kJobTimer) {
                runJob();
                return 0;
            }
            break;
        case WM_SYSCOMMAND:
            // The system uses the low four bits itself, so they are masked off: 0xF063 becomes
            // 0xF060, which is SC_CLOSE.
            if ((wParam & 0xFFF0) == SC_CLOSE && !closing_) return 0;
            break;
        case WM_CLOSE:
            if (!closing_) return 0;  // only the end of the job closes the dialog
            break;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) return 0;
            break;
        case WM_NCDESTROY:
            // Posted to the thread's queue, since a message for the dying window would be lost
            // with it.
            PostMessageW(nullptr, WM_NULL, 0, 0);  // wakes the modal loop to see it
            break;
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace qv::win
