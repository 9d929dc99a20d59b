#pragma once
// The desktop program's main window: a fixed, single-border frame with only
// the system menu, whose client area is the 798 x 601 design scaled to the
// monitor's DPI, centred on the desktop, titled "Dravik Quenvault", with the
// full-window background picture. It follows a move to a monitor of another
// DPI. Closing it ends the message loop (for now: the pages and the
// notification area come with the window logic).
#include <windows.h>

#include "winui/Picture.h"
#include "winui/WindowProc.h"

namespace qv::win {

inline constexpr int kDesignWidth = 798;
inline constexpr int kDesignHeight = 601;
inline constexpr wchar_t kMainFrameClass[] = L"QvMainFrame";

class MainFrame : public WindowHolder {
public:
    MainFrame();
    ~MainFrame();
    MainFrame(const MainFrame&) = delete;
    MainFrame& operator=(const MainFrame&) = delete;

    // Creates the window (hidden); false when that failed.
    bool create();
    UINT dpi() const { return dpi_; }

    LRESULT answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void paint(HDC dc);
    void placeCentred();
    void applyDpi(UINT dpi, const RECT* suggested);

    UINT dpi_ = 96;
    PictureRef background_;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
};

}  // namespace qv::win
