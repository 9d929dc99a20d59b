#pragma once
// A slider of a track picture and a draggable knob picture. Its position runs
// from 0 to the track width W in logical pixels and is where the knob's
// centre lies over the track. The control spans the track plus half a knob
// on each side: the knob's left edge sits at the position itself.
// Pressing the knob drags it; pressing the track elsewhere puts the knob's
// centre under the mouse and drags on from there. Each move of the knob is
// reported with its new position; setPosition reports nothing.
#include <windows.h>

#include <functional>

#include "winui/Picture.h"
#include "winui/WindowProc.h"

namespace qv::win {

class Slider : public WindowHolder {
public:
    using Moved = std::function<void(int position)>;

    // origin: the control's top left in logical pixels of the parent's client
    // area (the track's left end lies half a knob to the right of it).
    Slider(HWND parent, POINT origin, int trackWidth, PictureRef track, PictureRef knob, Moved moved);
    ~Slider();
    Slider(const Slider&) = delete;
    Slider& operator=(const Slider&) = delete;

    int position() const { return position_; }
    void setPosition(int position);  // limited to 0..W
    int trackWidth() const { return trackWidth_; }
    int knobWidth() const;
    bool dragging() const { return grab_ >= 0; }
    // Lays the control out again at the DPI of its window (after a DPI change).
    void layout(UINT dpi);

    LRESULT answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void paint(HDC dc);
    void press(int x);
    void drag(int x);
    int limited(int position) const;

    POINT origin_;
    int trackWidth_;
    PictureRef track_;
    PictureRef knob_;
    Moved moved_;
    int position_ = 0;
    int grab_ = -1;  // where the knob was taken, from its left edge; -1 when not dragging
};

}  // namespace qv::win
