#pragma once
// What the main window's logic needs from a front end: its controls addressed
// by name ("LabelStatusLockUnlock", "ImageStatusLock", "TS10", ...), its pages,
// the device box and the password box. The Qt window and the command line
// implement it; tests record every call.
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

enum class Page : std::uint8_t {
    Status,          // TSStatus
    Setup,           // TSSetup
    Format,          // TSFormat
    About,           // TSAbout
    Login,           // TSLogin
    ChangePassword,  // TSChangePassword
};

// Colours the window logic sets on its own (labels used as links; password
// fields: Yellow not yet tested, MoneyGreen accepted, Red rejected, Silver unused).
enum class Colour : std::uint8_t { Black, Blue, Grey, Yellow, MoneyGreen, Red, Silver };

class MainView {
public:
    virtual ~MainView() = default;

    // Controls by name. A label's caption is its text; an edit's caption is
    // its contents. Pictures are named by role (see app/Pictures.h).
    virtual void setCaption(std::string_view control, const std::string& text) = 0;
    virtual void setEnabled(std::string_view control, bool enabled) = 0;
    virtual void setVisible(std::string_view control, bool visible) = 0;
    virtual void setTag(std::string_view control, int tag) = 0;
    virtual void setWidth(std::string_view control, int pixels) = 0;
    virtual void setColour(std::string_view control, Colour colour) = 0;
    virtual void setPicture(std::string_view control, std::string_view picture) = 0;
    virtual void setFocus(std::string_view control) = 0;
    // Moves a control horizontally (the Setup page's slider knob).
    virtual void setLeft(std::string_view /*control*/, int /*pixels*/) {}
    // Shows an edit's contents as "*" (true) or readable (false).
    virtual void setPasswordMask(std::string_view /*control*/, bool /*masked*/) {}

    // Read back what the window logic itself set (enabled flags and tags
    // decide what clicks and hovers do).
    virtual bool isEnabled(std::string_view control) const = 0;
    virtual int tag(std::string_view control) const = 0;

    // Contents of an edit box. The caller wipes the copy when it holds a password.
    virtual std::string text(std::string_view control) const = 0;

    // Pages.
    virtual Page currentPage() const = 0;
    virtual void showPage(Page page) = 0;  // makes the page current; runs no logic of its own

    // The device box CBDevice: its items in order and the selection (-1: none).
    virtual void clearDevices() = 0;
    virtual void addDevice(const std::string& label) = 0;
    virtual int deviceCount() const = 0;
    virtual int selectedDevice() const = 0;
    virtual void selectDevice(int index) = 0;
    virtual std::string selectedDeviceText() const = 0;
};

}  // namespace qv
