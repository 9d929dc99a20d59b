#pragma once
// The desktop program's main window: a fixed, single-border frame with only
// the system menu, whose client area is the 798 x 601 design scaled to the
// monitor's DPI, centred on the desktop, titled "Dravik Quenvault", with the
// full-window background picture. It follows a move to a monitor of another
// DPI. Its client (the main window's view) paints over the background,
// answers messages first and hears of DPI changes; without one, closing the
// window ends the message loop.
#include <windows.h>

#include <optional>

#include "winui/Picture.h"
#include "winui/WindowProc.h"

namespace qv::win {

inline constexpr int kDesignWidth = 798;
inline constexpr int kDesignHeight = 601;
inline constexpr wchar_t kMainFrameClass[] = L"QvMainFrame";

class FrameClient {
public:
    virtual ~FrameClient() = default;
    // Paints over the background; dc covers the client area at that DPI.
    virtual void paintClient(HDC dc, UINT dpi) = 0;
    // Answers a message before the frame does; nullopt leaves it to the frame.
    virtual std::optional<LRESULT> frameMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual void dpiChanged(UINT dpi) = 0;
};

class MainFrame : public WindowHolder {
public:
    MainFrame();
    ~MainFrame();
    MainFrame(const MainFrame&) = delete;
    MainFrame& operator=(const MainFrame&) = delete;

    // Creates the window (hidden); false when that failed.
    bool create();
    UINT dpi() const { return dpi_; }
    void setClient(FrameClient* client) { client_ = client; }

    LRESULT answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void paint(HDC dc);
    void placeCentred();
    void applyDpi(UINT dpi, const RECT* suggested);

    UINT dpi_ = 96;
    FrameClient* client_ = nullptr;
    PictureRef background_;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
};

}  // namespace qv::win
