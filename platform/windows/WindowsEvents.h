#pragma once
// The window messages the program acts on, as platform events: a volume
// arrived or was removed (WM_DEVICECHANGE), the session is ending
// (WM_QUERYENDSESSION), the computer is about to suspend (WM_POWERBROADCAST
// with PBT_APMSUSPEND). classifyMessage is pure; EventWindow is a hidden
// message-only window that receives them and hands each event to a handler.
#include <windows.h>

#include <functional>

namespace qv::win {

enum class PlatformEvent {
    None,
    VolumeArrival,  // rebuild the device list two seconds later
    VolumeRemoval,  // rebuild it at once
    SessionEnding,  // lock every listed drive, then let the session end
    Suspending,     // lock every listed drive, as at session end; the program stays
};

// lParam of WM_DEVICECHANGE points at a DEV_BROADCAST_HDR (or is 0).
PlatformEvent classifyMessage(UINT message, WPARAM wParam, LPARAM lParam);

// The answer a handled message returns: TRUE for the session end and the
// suspend (both may go ahead), TRUE for a device change.
inline constexpr LRESULT kMessageAllowed = TRUE;

class EventWindow {
public:
    using Handler = std::function<void(PlatformEvent)>;
    // Creates the window on this thread; valid() is false when that failed.
    explicit EventWindow(Handler handler);
    ~EventWindow();
    EventWindow(const EventWindow&) = delete;
    EventWindow& operator=(const EventWindow&) = delete;

    bool valid() const { return window_ != nullptr; }
    HWND handle() const { return window_; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    Handler handler_;
    HWND window_ = nullptr;
};

}  // namespace qv::win
