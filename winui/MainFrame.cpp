/*
 * Builds the frame window hidden, gives it its icons, brings its client area to the scaled design
 * size and centres it, then answers its messages. A message goes first to the client, then to the
 * shared answer for painting, then to the frame's own cases and last to the system's default.
 * Creation and a later change of DPI both pass through applyDpi, so the client area gets its size
 * by the same steps.
 */
#include "winui/MainFrame.h"

#include "winui/Dpi.h"
#include "winui/Painting.h"
#include "winui/WindowProc.h"

namespace qv::win {
namespace {

// Not WS_CLIPCHILDREN: the frame draws over the stand-ins of its client
// (winui/Painting.h markDrawnByParent) and spares the children that paint themselves.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kExStyle = 0;
constexpr wchar_t kCaption[] = L"Dravik Quenvault";
constexpr int kProgramIcon = 1;  // resource number of the program's icon

HICON loadProgramIcon(int systemMetric) {
    const int side = GetSystemMetrics(systemMetric);
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
}

}  // namespace

MainFrame::MainFrame() = default;

MainFrame::~MainFrame() {
    // The window goes before the icons, since it still refers to them through WM_SETICON.
    if (window_ != nullptr) DestroyWindow(window_);
    if (bigIcon_ != nullptr) DestroyIcon(bigIcon_);
    if (smallIcon_ != nullptr) DestroyIcon(smallIcon_);
}

bool MainFrame::create() {
    if (!registerOwnerClass<MainFrame>(kMainFrameClass)) return false;
    background_ = Picture::fromResource("background");
    // The size given here is provisional: the window's DPI can be asked for only once it exists,
    // and applyDpi then sets the real outer size.
    window_ = CreateWindowExW(kExStyle, kMainFrameClass, kCaption, kStyle, CW_USEDEFAULT, CW_USEDEFAULT, kDesignWidth,
                              kDesignHeight, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) return false;
    bigIcon_ = loadProgramIcon(SM_CXICON);
    smallIcon_ = loadProgramIcon(SM_CXSMICON);
    if (bigIcon_ != nullptr) SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
    if (smallIcon_ != nullptr) SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
    // Sizing comes before centring, because placeCentred works from the window's current outer
    // size.
    applyDpi(windowDpi(window_), nullptr);
    placeCentred();
    return true;
}

void MainFrame::placeCentred() {
    RECT frame{};
    GetWindowRect(window_, &frame);
    RECT work{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        work = monitor.rcWork;
    } else {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    }
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = work.left + (work.right - work.left - width) / 2;
    const int top = work.top + (work.bottom - work.top - height) / 2;
    // On a work area lower than the frame the centred top would lie above it, so the top is held
    // at the work area's edge and the caption stays in reach. With a work area from 0 to 600 and a
    // frame 640 high, the centred top is -20 and 0 is used.
    SetWindowPos(window_, nullptr, left, top > work.top ? top : work.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainFrame::applyDpi(UINT dpi, const RECT* suggested) {
    dpi_ = dpi;
    const int clientWidth = scaled(kDesignWidth, dpi);
    const int clientHeight = scaled(kDesignHeight, dpi);
    if (suggested != nullptr) {
        // The system's frame for the new DPI, as it asks.
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        const SIZE outer = outerSizeForClient(clientWidth, clientHeight, kStyle, kExStyle, dpi);
        SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Where the borders and caption turned out of another size than
    // foreseen, the frame is corrected by the difference.
    RECT frame{};
    RECT client{};
    GetWindowRect(window_, &frame);
    GetClientRect(window_, &client);
    // A client rectangle starts at 0,0, so right and bottom are its width and height. At 144 DPI
    // the wanted width is 1197; a client of 1195 gives 2, and the outer frame grows by 2.
    const int missingWidth = clientWidth - client.right;
    const int missingHeight = clientHeight - client.bottom;
    if (missingWidth != 0 || missingHeight != 0) {
        SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left + missingWidth,
                     frame.bottom - frame.top + missingHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The client is told last, when dpi_ and the frame's size are final, because it places its
    // controls by them. During create no client is set yet.
    if (client_ != nullptr) client_->dpiChanged(dpi);
    InvalidateRect(window_, nullptr, TRUE);
}

void MainFrame::paint(HDC dc) {
    RECT client{};
    GetClientRect(window_, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (background_ != nullptr) background_->draw(dc, client);
    if (client_ != nullptr) client_->paintClient(dc, dpi_);
}

LRESULT MainFrame::answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (client_ != nullptr) {
        if (auto answered = client_->frameMessage(window, message, wParam, lParam)) return *answered;
    }
    const auto spareChildren = [window](HDC dc) { excludeSelfPaintingChildren(window, dc); };
    if (auto painted = answerPaintMessage(
            window, message, wParam, [this](HDC dc) { paint(dc); }, spareChildren)) {
        return *painted;
    }
    switch (message) {
        case WM_GETMINMAXINFO: {
            // The frame keeps the design's size at its DPI, even where that exceeds the screen.
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            limits->ptMaxTrackSize = POINT{0x7FFF, 0x7FFF};
            return 0;
        }
        case 0x02E0:  // WM_DPICHANGED: wParam's low word is the new DPI, lParam the suggested frame
            applyDpi(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace qv::win
