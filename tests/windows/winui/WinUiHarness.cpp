/*
 * Gives control tests a visible parent window, posts mouse input through the thread's queue, and
 * captures a control's drawing as pixels. Input is pumped right after it is posted, so its
 * handlers have run when the call returns. Rendering does not read the screen: the window draws
 * into a memory bitmap whose pixels are copied out, so later reads need neither the window nor a
 * GDI object.
 */
#include "tests/windows/winui/WinUiHarness.h"

#include <ole2.h>

namespace qv::win::test {

void pumpMessages() {
    MSG message{};
    // The null window takes messages for every window of this thread; a WM_QUIT is removed like
    // the others and does not stop the loop.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void postMouse(HWND window, UINT message, int x, int y, WPARAM keys) {
    PostMessageW(window, message, keys, MAKELPARAM(x, y));
    pumpMessages();
}

namespace {

// Draws white, also into the controls that show their parent through their transparent parts.
LRESULT CALLBACK parentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PRINTCLIENT) {
        RECT client{};
        GetClientRect(window, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

ParentWindow::ParentWindow(int width, int height) {
    // Registered once per process, because registering the same class name again would fail; later
    // windows reuse the atom.
    static const ATOM windowClass = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = parentProc;
        description.hInstance = GetModuleHandleW(nullptr);
        description.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        description.lpszClassName = L"QvTestParent";
        return RegisterClassExW(&description);
    }();
    // The requested size is the client area. Adjusting moves left and top below zero, so the outer
    // size must be taken as differences.
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    window_ = CreateWindowExW(0, MAKEINTATOM(windowClass), L"test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    pumpMessages();
}

ParentWindow::~ParentWindow() {
    DestroyWindow(window_);
    pumpMessages();
}

Rendering::Rendering(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    width_ = client.right;
    height_ = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    // A negative height makes row 0 the top one, which at() relies on for y * width + x.
    info.bmiHeader.biHeight = -height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    // GDI may batch drawing calls; they must be finished before the bitmap's memory is read
    // directly.
    GdiFlush();
    const auto* words = static_cast<const std::uint32_t*>(bits);
    pixels_.assign(words, words + static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

std::uint32_t Rendering::at(int x, int y) const {
    // Outside the area the result has its top byte set, so it can never equal a real pixel, whose
    // top byte is masked off.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFFu;
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] &
           0x00FFFFFFu;
}

}  // namespace qv::win::test
