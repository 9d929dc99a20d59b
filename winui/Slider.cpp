/*
 * Runs a horizontal slider as a child window whose stored state is in logical pixels. Mouse
 * messages are unscaled on arrival and go through press and drag, which change the position and
 * invalidate the window; paint scales back to the window's DPI. The grab offset doubles as the
 * dragging flag, so a negative value means that mouse moves are ignored.
 */
#include "winui/Slider.h"

#include <windowsx.h>

#include <algorithm>

#include "winui/Dpi.h"
#include "winui/Painting.h"
#include "winui/WindowProc.h"

namespace qv::win {
namespace {

constexpr wchar_t kSliderClass[] = L"QvSlider";
constexpr int kDefaultKnobWidth = 30;
constexpr int kDefaultKnobHeight = 26;

}  // namespace

Slider::Slider(HWND parent, POINT origin, int trackWidth, PictureRef track, PictureRef knob, Moved moved)
    : origin_(origin),
      trackWidth_(std::max(trackWidth, 1)),
      track_(std::move(track)),
      knob_(std::move(knob)),
      moved_(std::move(moved)) {
    registerOwnerClass<Slider>(kSliderClass);
    // Messages reach answer() while this call is still running, so the members are set before it.
    // The 1 by 1 size is provisional: layout needs the window's DPI.
    window_ = CreateWindowExW(0, kSliderClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, parent, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (window_ != nullptr) layout(windowDpi(window_));
}

Slider::~Slider() {
    // If the window has already been destroyed, WM_NCDESTROY has cleared window_ and nothing is
    // destroyed twice.
    if (window_ != nullptr) DestroyWindow(window_);
}

int Slider::knobWidth() const { return knob_ != nullptr ? knob_->width() : kDefaultKnobWidth; }

void Slider::layout(UINT dpi) {
    const int height = knob_ != nullptr ? knob_->height() : kDefaultKnobHeight;
    SetWindowPos(window_, nullptr, scaled(origin_.x, dpi), scaled(origin_.y, dpi),
                 scaled(trackWidth_ + knobWidth(), dpi), scaled(height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window_, nullptr, FALSE);
}

int Slider::limited(int position) const { return std::clamp(position, 0, trackWidth_); }

void Slider::setPosition(int position) {
    position_ = limited(position);
    InvalidateRect(window_, nullptr, FALSE);
}

void Slider::press(int x) {
    const bool onKnob = x >= position_ && x < position_ + knobWidth();
    // With a knob 30 wide at position 40, a press at 50 grabs it at offset 10 and moves nothing; a
    // press at 100 takes offset 15 and drag moves the knob to 85.
    grab_ = onKnob ? x - position_ : knobWidth() / 2;
    SetCapture(window_);
    if (!onKnob) drag(x);
}

void Slider::drag(int x) {
    const int position = limited(x - grab_);
    // Moves beyond either end clamp to the same position, so they cause neither a repaint nor a
    // report.
    if (position == position_) return;
    position_ = position;
    InvalidateRect(window_, nullptr, FALSE);
    if (moved_) moved_(position_);
}

void Slider::paint(HDC dc) {
    paintParentBackground(window_, dc);
    const UINT dpi = windowDpi(window_);
    const int height = knob_ != nullptr ? knob_->height() : kDefaultKnobHeight;
    const int half = knobWidth() / 2;
    if (track_ != nullptr) {
        const int top = (height - track_->height()) / 2;
        const RECT into{scaled(half, dpi), scaled(top, dpi), scaled(half + trackWidth_, dpi),
                        scaled(top + track_->height(), dpi)};
        track_->draw(dc, into);
    }
    if (knob_ != nullptr) {
        const RECT into{scaled(position_, dpi), 0, scaled(position_ + knob_->width(), dpi), scaled(height, dpi)};
        knob_->draw(dc, into);
    }
}

LRESULT Slider::answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (auto painted = answerPaintMessage(window, message, wParam, [this](HDC dc) { paint(dc); })) return *painted;
    switch (message) {
        // GET_X_LPARAM keeps the sign: under capture the mouse can be left of the window, giving a
        // negative x.
        case WM_LBUTTONDOWN: press(unscaled(GET_X_LPARAM(lParam), windowDpi(window))); return 0;
        case WM_MOUSEMOVE:
            if (dragging()) drag(unscaled(GET_X_LPARAM(lParam), windowDpi(window)));
            return 0;
        case WM_LBUTTONUP:
            if (GetCapture() == window) ReleaseCapture();
            grab_ = -1;
            return 0;
        // Capture can also be lost without a button release, for instance to another window; the
        // drag must end then too.
        case WM_CAPTURECHANGED: grab_ = -1; return 0;
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace qv::win
