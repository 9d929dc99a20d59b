/*
 * Turns broadcast window messages into platform events and passes them to a handler. The
 * constructor hands the object's pointer to the window, the window procedure gets it back for each
 * message, and classifyMessage decides whether the handler hears of it. The handler runs inside
 * the procedure, so the sender waits for it, and the creating thread must pump messages.
 */
#include "platform/windows/WindowsEvents.h"

#include <dbt.h>

namespace qv::win {

namespace {
constexpr const wchar_t* kClassName = L"QuenvaultPlatformEvents";
}

PlatformEvent classifyMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_QUERYENDSESSION: return PlatformEvent::SessionEnding;
        case WM_POWERBROADCAST: return wParam == PBT_APMSUSPEND ? PlatformEvent::Suspending : PlatformEvent::None;
        case WM_DEVICECHANGE: {
            // Checked before lParam is read, since other device changes may carry no header there.
            if (wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE) return PlatformEvent::None;
            const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
            if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_VOLUME) return PlatformEvent::None;
            return wParam == DBT_DEVICEARRIVAL ? PlatformEvent::VolumeArrival : PlatformEvent::VolumeRemoval;
        }
        default: return PlatformEvent::None;
    }
}

EventWindow::EventWindow(Handler handler) : handler_(std::move(handler)) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &EventWindow::procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);  // fails harmlessly when already registered
    // A top-level window that is never shown: message-only windows receive no broadcasts.
    window_ = CreateWindowExW(0, kClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, this);
}

EventWindow::~EventWindow() {
    // DestroyWindow works only on the thread that created the window.
    if (window_ != nullptr) DestroyWindow(window_);
}

LRESULT CALLBACK EventWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // Messages that arrive before WM_NCCREATE find a null pointer here and get the default
        // handling.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<EventWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const PlatformEvent event = classifyMessage(message, wParam, lParam);
    if (self != nullptr && event != PlatformEvent::None) {
        if (self->handler_) self->handler_(event);
        return kMessageAllowed;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace qv::win
