#pragma once
// What a front end reports besides clicks on controls, in the window logic's
// own terms: it maps its system's messages (device notices, notification-area
// mouse messages, key codes) onto these before it calls a handler.
#include <cstdint>
#include <functional>

#include "app/Control.h"

namespace qv {

// A change among the system's devices (OnDeviceChange).
enum class DeviceChange : std::uint8_t {
    VolumeArrived,  // a volume appeared (a drive plugged in, a Protected Area opened)
    VolumeRemoved,  // a volume is gone
    Other,          // any other event, or one about something that is not a volume: nothing happens
};

// A mouse action on the notification-area icon (OnTrayIcon).
enum class TrayClick : std::uint8_t {
    LeftDoubleClick,  // brings the window back
    RightButtonUp,    // opens the icon's menu
    Other,            // anything else: nothing happens
};

// A key released in an edit box (the KeyUp handlers).
enum class Key : std::uint8_t { Enter, Tab, Other };

// A mouse button pressed on an edit box (the MouseDown handlers).
enum class MouseButton : std::uint8_t { Left, Right, Middle };

// Where a window's user actions go: each front end's window hands them here,
// and its program wires them to the logic.
struct EventSink {
    std::function<void(Control control)> clicked;
    std::function<void(Control control)> mouseEnter;
    std::function<void(Control control)> mouseLeave;
    // A key released in an edit box.
    std::function<void(Control control, Key key)> keyUp;
    // A character (one UTF-16 unit) typed into an edit box, before it lands; false drops it.
    std::function<bool(Control control, char16_t character)> keyPress;
    // An edit box lost the focus.
    std::function<void(Control control)> editExit;
    // A right click on an edit box.
    std::function<void(Control control)> editRightClick;
    // The slider's knob dragged over `target` at x within it; the track's plain mouse moves.
    std::function<void(Control target, int x)> dragOver;
    std::function<void(Control control, int x)> mouseMove;
    std::function<void()> deviceChanged;
    std::function<void(int item)> languageChanged;
    // The window's close button; the sink decides, the window never closes itself.
    std::function<void()> closeRequested;
};

}  // namespace qv
