/*
 * Runs a child window that draws itself and turns mouse messages into listener events. answer
 * receives the messages: painting goes to paint, while mouse messages update the inside, pressed
 * and hover flags and then call the listener. The setters store the new look and invalidate the
 * window, so the drawing follows with a later paint message. Because the listener may call those
 * setters in the middle of a message, the flags are brought up to date before it runs.
 */
#include "winui/PictureButton.h"

#include <windowsx.h>

#include "winui/Dpi.h"
#include "winui/Painting.h"
#include "winui/WindowProc.h"

namespace qv::win {
namespace {

constexpr wchar_t kPictureButtonClass[] = L"QvPictureButton";
constexpr COLORREF kDisabledText = RGB(200, 200, 200);

}  // namespace

PictureButton::PictureButton(HWND parent, const RECT& bounds, Pictures pictures, MouseListener listener)
    : pictures_(std::move(pictures)), listener_(std::move(listener)) {
    registerOwnerClass<PictureButton>(kPictureButtonClass);
    window_ = CreateWindowExW(0, kPictureButtonClass, L"", WS_CHILD | WS_VISIBLE, bounds.left, bounds.top,
                              bounds.right - bounds.left, bounds.bottom - bounds.top, parent, nullptr,
                              GetModuleHandleW(nullptr), this);
}

PictureButton::~PictureButton() {
    if (window_ != nullptr) DestroyWindow(window_);
}

void PictureButton::setPictures(Pictures pictures) {
    pictures_ = std::move(pictures);
    // Without this, paint could pick a hover picture that is now null and draw the caption alone.
    if (pictures_.hover == nullptr || !captionEnabled_) showingHover_ = false;
    InvalidateRect(window_, nullptr, FALSE);
}

void PictureButton::setCaption(const std::wstring& caption) {
    caption_ = caption;
    SetWindowTextW(window_, caption_.c_str());  // for accessibility tools and tests
    InvalidateRect(window_, nullptr, FALSE);
}

void PictureButton::setCaptionEnabled(bool enabled) {
    captionEnabled_ = enabled;
    if (!enabled) showingHover_ = false;
    InvalidateRect(window_, nullptr, FALSE);
}

void PictureButton::setFont(HFONT font) {
    font_ = font;
    InvalidateRect(window_, nullptr, FALSE);
}

void PictureButton::setTextColour(COLORREF colour) {
    textColour_ = colour;
    InvalidateRect(window_, nullptr, FALSE);
}

void PictureButton::setHover(bool hover) {
    // The repaint is skipped when the outcome stays the same, for example when the mouse enters a
    // button without a hover picture.
    const bool show = hover && captionEnabled_ && pictures_.hover != nullptr;
    if (show != showingHover_) {
        showingHover_ = show;
        InvalidateRect(window_, nullptr, FALSE);
    }
}

void PictureButton::report(MouseEvent event, LPARAM lParam) {
    // GET_X_LPARAM keeps the sign: while the mouse is captured, x can lie left of the window and
    // be negative.
    if (listener_) listener_(event, unscaled(GET_X_LPARAM(lParam), windowDpi(window_)));
}

void PictureButton::mouseMoved(int) {
    // Windows sends WM_MOUSELEAVE only on request, and a request serves once, so the first move
    // after an entry asks again. The flag also keeps Enter to one report per visit, ahead of that
    // message's Move.
    if (!mouseInside_) {
        mouseInside_ = true;
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window_, 0};
        TrackMouseEvent(&track);
        setHover(true);
        if (listener_) listener_(MouseEvent::Enter, 0);
    }
}

void PictureButton::mouseLeft() {
    mouseInside_ = false;
    setHover(false);
    if (listener_) listener_(MouseEvent::Leave, 0);
}

void PictureButton::paint(HDC dc) {
    // The background goes first, since it shows through the picture's transparent parts.
    paintParentBackground(window_, dc);
    RECT client{};
    GetClientRect(window_, &client);
    const PictureRef& picture = showingHover_ ? pictures_.hover : pictures_.normal;
    if (picture != nullptr) picture->draw(dc, client);
    if (caption_.empty()) return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, captionEnabled_ ? textColour_ : kDisabledText);
    // With no font set the DC keeps its current one, and previous stays null so nothing is put
    // back.
    HGDIOBJ previous = font_ != nullptr ? SelectObject(dc, font_) : nullptr;
    DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &client,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (previous != nullptr) SelectObject(dc, previous);
}

LRESULT PictureButton::answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (auto painted = answerPaintMessage(window, message, wParam, [this](HDC dc) { paint(dc); })) return *painted;
    switch (message) {
        case WM_MOUSEMOVE:
            mouseMoved(GET_X_LPARAM(lParam));
            report(MouseEvent::Move, lParam);
            return 0;
        case WM_MOUSELEAVE: mouseLeft(); return 0;
        case WM_LBUTTONDOWN:
            pressed_ = true;
            // Capture brings the button release here even when the mouse has left the window by
            // then.
            SetCapture(window);
            report(MouseEvent::Press, lParam);
            return 0;
        case WM_LBUTTONUP: {
            // Read before ReleaseCapture, which sends WM_CAPTURECHANGED at once and clears
            // pressed_ through the case below. A release whose press began elsewhere gives Release
            // but no Click.
            const bool wasPressed = pressed_;
            pressed_ = false;
            if (GetCapture() == window) ReleaseCapture();
            RECT client{};
            GetClientRect(window, &client);
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            report(MouseEvent::Release, lParam);
            // PtInRect leaves out the right and bottom edges: on a button 80 pixels wide, a
            // release at x 79 can click and one at x 80 cannot.
            if (wasPressed && PtInRect(&client, at)) report(MouseEvent::Click, lParam);
            return 0;
        }
        // Losing the capture to another window ends the press, so a later release does not count
        // as a click.
        case WM_CAPTURECHANGED: pressed_ = false; return 0;
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace qv::win
