/*
 * Draws a progress dialog and runs its job inside a modal loop. showModal ties a view to a window
 * that lives for that call, lets the dialog set itself up, and starts the job from the callback it
 * gives runModal. The view's setters store what they are given and touch the window only while one
 * is attached, so they also work before and after the run.
 */
#include "winui/ProgressDialogs.h"

#include <algorithm>

#include "platform/windows/WideText.h"
#include "winui/Dpi.h"
#include "winui/UiFonts.h"

namespace qv::win {
namespace {

constexpr SIZE kDialogClient{331, 99};
constexpr int kBarPixels = 282;  // the progress picture of a finished job
constexpr RECT kHeading{32, 24, 312, 46};
constexpr POINT kBarOrigin{24, 54};
constexpr int kBarHeight = 30;

}  // namespace

void WinDialogView::setHeading(const std::string& text) {
    heading_ = widen(text);
    if (window_ != nullptr) window_->repaint();
}

void WinDialogView::setProgress(std::uint32_t done, std::uint32_t total) {
    // A total of 0 counts as finished, and done is held to total so the bar cannot pass its full
    // width. The product is formed in 64 bits because done * 282 can overflow 32. For 50 of 200 it
    // is 14,100 / 200, cut to 70 pixels.
    const std::uint64_t pixels = total == 0 ? kBarPixels : std::uint64_t{std::min(done, total)} * kBarPixels / total;
    barPixels_ = static_cast<int>(pixels);
    if (window_ != nullptr) window_->repaint();
}

void WinDialogView::placeBesideOwner(int dx, int dy) {
    // Kept even without a window, so that attach can apply a position set earlier.
    offset_ = {dx, dy};
    if (window_ != nullptr) window_->placeBesideOwner(dx, dy);
}

void WinDialogView::processEvents() {
    if (window_ != nullptr) window_->processEvents();
}

void WinDialogView::attach(ModalProgressWindow* window, LANGID language) {
    window_ = window;
    language_ = language;
    if (window_ == nullptr) return;
    // The pictures stay with the view after it is detached; one that failed to load is tried again
    // at the next attach.
    if (background_ == nullptr) background_ = Picture::fromResource("dialog_background");
    if (bar_ == nullptr) bar_ = Picture::fromResource("progress");
    window_->placeBesideOwner(offset_.x, offset_.y);
}

void WinDialogView::paint(HDC dc, UINT dpi) const {
    const RECT client = scaledRect({0, 0, kDialogClient.cx, kDialogClient.cy}, dpi);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (background_ != nullptr) background_->draw(dc, client);
    if (bar_ != nullptr && barPixels_ > 0) {
        // The same number sets the source columns and the logical width, so progress uncovers more
        // of the picture instead of stretching it.
        const int shown = std::min(barPixels_, bar_->width());
        bar_->drawLeft(
            dc, scaledRect({kBarOrigin.x, kBarOrigin.y, kBarOrigin.x + shown, kBarOrigin.y + kBarHeight}, dpi), shown);
    }
    if (heading_.empty()) return;
    HFONT font = createUiFont(language_, 13, dpi, true);
    HGDIOBJ previous = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0x22, 0x2b, 0x36));
    RECT area = scaledRect(kHeading, dpi);
    DrawTextW(dc, heading_.c_str(), static_cast<int>(heading_.size()), &area,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // The font is made anew for each paint and must be out of the DC before it is deleted.
    SelectObject(dc, previous);
    DeleteObject(font);
}

std::unique_ptr<DialogView> WinDialogHost::createDialogView(std::string_view) {
    return std::make_unique<WinDialogView>();
}

ModalResult WinDialogHost::showModal(ProgressDialog& dialog) {
    auto* view = dynamic_cast<WinDialogView*>(&dialog.view());
    if (view == nullptr) return ModalResult::Cancel;  // a view this host did not make
    ModalProgressWindow window(owner_, widen(dialog.caption()), kDialogClient,
                               [view](HDC dc, UINT dpi) { view->paint(dc, dpi); });
    // Attached before FormShow, so that what the dialog sets on its view from there on reaches the
    // window.
    view->attach(&window, language_ ? language_() : LANGID{0x0409});
    dialog.FormShow();
    dialog.FormActivate();
    if (shown_) shown_(*view);
    const std::optional<std::uint64_t> due = dialog.TimerFormat().dueInMs();
    int code = static_cast<int>(ModalResult::Cancel);
    if (due) {
        // A timer that never runs ends the dialog at once, with Cancel.
        code = window.runModal(
            static_cast<UINT>(std::min<std::uint64_t>(*due, 60'000)),
            [this, view, &dialog](ModalProgressWindow& running) {
                dialog.TimerFormatTimer();
                if (jobDone_) jobDone_(*view);
                const ModalResult result = dialog.modalResult();
                // A job that leaves no result would otherwise pass None on, so it ends as Cancel.
                running.finish(static_cast<int>(result == ModalResult::None ? ModalResult::Cancel : result));
            });
    }
    // The window is a local of this call and the view outlives it, so the view must let go of the
    // pointer here.
    view->attach(nullptr);
    // A code other than Ok counts as Cancel, whatever ended the loop.
    return code == static_cast<int>(ModalResult::Ok) ? ModalResult::Ok : ModalResult::Cancel;
}

}  // namespace qv::win
