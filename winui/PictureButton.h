#pragma once
// A picture button: a picture with a centred transparent caption on it. The
// mouse entering swaps in the hover picture (when the button has one and its
// caption is enabled), leaving puts the normal one back. A press and a release
// inside make a click. Every event also goes to the listener, which may
// change the button's pictures, caption and state but must not destroy it.
// A button with a disabled caption greys the text and still reports clicks:
// what a click on it does is the page's decision.
#include <windows.h>

#include <string>

#include "winui/ControlMouse.h"
#include "winui/Picture.h"
#include "winui/WindowProc.h"

namespace qv::win {

class PictureButton : public WindowHolder {
public:
    struct Pictures {
        PictureRef normal;
        PictureRef hover;  // null: the picture stays under the mouse
    };

    // bounds in device pixels of the parent's client area.
    PictureButton(HWND parent, const RECT& bounds, Pictures pictures, MouseListener listener);
    ~PictureButton();
    PictureButton(const PictureButton&) = delete;
    PictureButton& operator=(const PictureButton&) = delete;

    void setPictures(Pictures pictures);
    void setCaption(const std::wstring& caption);
    const std::wstring& caption() const { return caption_; }
    void setCaptionEnabled(bool enabled);
    bool captionEnabled() const { return captionEnabled_; }
    void setFont(HFONT font);  // not owned
    void setTextColour(COLORREF colour);
    // True while the hover picture is shown.
    bool showingHover() const { return showingHover_; }

    LRESULT answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void paint(HDC dc);
    void mouseMoved(int x);
    void mouseLeft();
    void setHover(bool hover);
    void report(MouseEvent event, LPARAM lParam);

    Pictures pictures_;
    MouseListener listener_;
    std::wstring caption_;
    HFONT font_ = nullptr;
    COLORREF textColour_ = RGB(255, 255, 255);
    bool captionEnabled_ = true;
    bool mouseInside_ = false;
    bool pressed_ = false;
    bool showingHover_ = false;
};

}  // namespace qv::win
