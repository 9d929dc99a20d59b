#pragma once
// What a front end reports besides clicks on controls, in the window logic's
// own terms: it maps its system's messages (device notices, notification-area
// mouse messages, key codes) onto these before it calls a handler.
#include <cstdint>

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

}  // namespace qv
