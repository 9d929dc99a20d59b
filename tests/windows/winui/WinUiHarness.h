#pragma once
// Helpers of the Win32 control tests: a plain white parent window, running
// the thread's message loop until its queue is empty, and rendering a
// control into a bitmap to read its pixels.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace qv::win::test {

// Runs the message loop until nothing is waiting (posted messages, paints, timers due).
void pumpMessages();

// Posts a mouse message at (x, y) of the window's client area and runs the loop.
void postMouse(HWND window, UINT message, int x, int y, WPARAM keys = 0);

// A shown top-level window with a white client area of the given size.
class ParentWindow {
public:
    ParentWindow(int width, int height);
    ~ParentWindow();
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;
    HWND handle() const { return window_; }

private:
    HWND window_ = nullptr;
};

// The window's client area as drawn on WM_PRINTCLIENT: 0x00RRGGBB pixels, row by row.
class Rendering {
public:
    explicit Rendering(HWND window);
    int width() const { return width_; }
    std::uint32_t at(int x, int y) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

// OLE on the test's thread (the imaging component, drag and drop), for a fixture's lifetime.
class OleScope {
public:
    OleScope() : result_(OleInitialize(nullptr)) {}
    ~OleScope() {
        if (SUCCEEDED(result_)) OleUninitialize();
    }
    OleScope(const OleScope&) = delete;
    OleScope& operator=(const OleScope&) = delete;

private:
    HRESULT result_;
};

}  // namespace qv::win::test
