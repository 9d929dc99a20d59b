#pragma once
// The window's dots per inch, for a program that declares itself aware of
// each monitor's DPI: the 798 x 601 design is laid out in logical pixels
// (96 per inch) and every position and size is scaled to the window's DPI.
// Systems before Windows 10 (1607) report the desktop's DPI.
#include <windows.h>

namespace qv::win {

inline constexpr UINT kDesignDpi = 96;

// The DPI of the monitor the window is on (the desktop's where the call is missing).
UINT windowDpi(HWND window);

// A logical length at that DPI, rounded to the nearest pixel.
inline int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), kDesignDpi); }
// A logical rectangle at that DPI.
inline RECT scaledRect(const RECT& logical, UINT dpi) {
    return {scaled(logical.left, dpi), scaled(logical.top, dpi), scaled(logical.right, dpi),
            scaled(logical.bottom, dpi)};
}
// A device length back in logical pixels.
inline int unscaled(int device, UINT dpi) { return MulDiv(device, kDesignDpi, static_cast<int>(dpi)); }

// The outer window size whose client area is clientWidth x clientHeight device pixels.
SIZE outerSizeForClient(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, UINT dpi);

}  // namespace qv::win
