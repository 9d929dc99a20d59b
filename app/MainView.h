#pragma once
// What the main window's logic needs from a front end: its controls (app/Control.h),
// its pages, the device box and the edit boxes, the window caption and the
// language box. The Qt window and the command line implement it; tests record
// every call.
#include <cstdint>
#include <string>

#include "app/Control.h"
#include "app/Pictures.h"
#include "lang/LanguageView.h"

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

class MainView : public LanguageView {
public:
    // A label's caption is its text; an edit's caption is its contents.
    virtual void setCaption(Control control, const std::string& text) = 0;
    virtual void setEnabled(Control control, bool enabled) = 0;
    virtual void setVisible(Control control, bool visible) = 0;
    virtual void setTag(Control control, int tag) = 0;
    // The drive pictures' red share, in pixels of the 256-pixel scale.
    virtual void setWidth(Control control, int pixels) = 0;
    virtual void setColour(Control control, Colour colour) = 0;
    virtual void setPicture(Control control, Picture picture) = 0;
    virtual void setFocus(Control control) = 0;
    // Moves a control horizontally (the Setup page's slider knob).
    virtual void setLeft(Control control, int pixels) = 0;
    // Shows an edit's contents as "*" (true) or readable (false).
    virtual void setPasswordMask(Control control, bool masked) = 0;

    // Read back what the window logic itself set (enabled flags and tags
    // decide what clicks and hovers do).
    virtual bool isEnabled(Control control) const = 0;
    virtual int tag(Control control) const = 0;

    // Contents of an edit box. The caller wipes the copy when it holds a password.
    virtual std::string text(Control control) const = 0;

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
