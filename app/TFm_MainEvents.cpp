// The front end's events, routed to the handlers of the main window and its
// pages: clicks, hover pictures, the edit boxes' keys, exits and right clicks,
// and the Setup Area page's slider.
#include <array>

#include "app/ChangePasswordPage.h"
#include "app/FormatDiskPage.h"
#include "app/Pictures.h"
#include "app/SetupAreaPage.h"
#include "app/TFm_Main.h"

namespace qv {

namespace {

// Picture buttons: picture, label, the pictures for normal and under the mouse.
struct HoverButton {
    // An event may name either the picture or its label. Both find the same row, and it is the
    // picture that gets redrawn.
    Control image;
    Control label;
    // Chooses the WideButton pictures in setButtonPicture. Only the ImageFormat row sets it.
    bool wide;
};
// Serves hovering only; clicks are routed by the switch in controlClicked, so a new picture button
// needs an entry in both. The array size must grow with the rows.
constexpr std::array<HoverButton, 7> kHoverButtons{{
    {Control::ImageStatusSetup, Control::LabelStatusSetup, false},
    {Control::ImageChangePassword, Control::LabelChangePassword, false},
    {Control::ImageStatusLockUnlock, Control::LabelStatusLockUnlock, false},
    {Control::ImageSetPassword, Control::LabelSetPassword, false},
    {Control::ImageLogin, Control::LabelLogin, false},
    {Control::ImageFormat, Control::LabelFormat, true},
    {Control::ImageSetup, Control::LabelSetup, false},  // its handlers exist and change nothing
}};

// Returns a pointer into the constant table, valid for the whole run, or null for a control that
// is no picture button. setButtonPicture relies on that null to ignore other controls.
const HoverButton* findHoverButton(Control control) {
    for (const HoverButton& button : kHoverButtons) {
        if (button.image == control || button.label == control) return &button;
    }
    return nullptr;
}

}  // namespace

// A control that isLabel accepts is dropped while disabled, so the enabled states set by
// drawStatus and disableSetupAndFormatMenus decide which labels react. Other controls pass this
// test and depend on the checks in their own case or handler; LabelStatusLockUnlockClick, for one,
// checks the drive and its map again.
void TFm_Main::controlClicked(Control control) {
    if (isLabel(control) && !view_.isEnabled(control)) return;
    switch (control) {
        case Control::TS10:
        case Control::LabelMenu1: setTSStatus(); break;
        case Control::TS11:  // the lit Status tab over the Login page: back to the Status page
            // showTabStrip lights TS11 on the Status page too. There the click is ignored, which
            // spares another read of the drive.
            if (view_.currentPage() == Page::Login) setTSStatus();
            break;
        case Control::TS20:
        case Control::LabelMenu2:
        case Control::ImageStatusSetup:
        case Control::LabelStatusSetup: setTSPartition(); break;
        case Control::TS30:
        case Control::LabelMenu3: setTSFormat(); break;
        // The tab and the menu label differ: TS40 opens the About page only when the selected
        // drive passes the checks in setTSAbout, while LabelMenu4 opens it without them.
        case Control::TS40: setTSAbout(true); break;
        case Control::LabelMenu4: setTSAbout(false); break;
        case Control::ImageStatusLockUnlock:
        case Control::LabelStatusLockUnlock: LabelStatusLockUnlockClick(); break;
        case Control::ImageChangePassword:
        case Control::LabelChangePassword: passwordPage_->LabelChangePasswordClick(); break;
        case Control::ImageLogin:
        case Control::LabelLogin: LabelLoginClick(); break;
        case Control::Label1ForgetPassword: Label1ForgetPasswordClick(); break;
        case Control::ImageSetup:
        case Control::LabelSetup: setupPage_->LabelSetupClick(); break;
        case Control::IMG2ResizeS1: setupPage_->IMG2ResizeS1Click(); break;
        case Control::ImageFormat:
        case Control::LabelFormat: formatPage_->LabelFormatClick(); break;
        case Control::ImageSetPassword:
        case Control::LabelSetPassword:
            // The save button is a picture under a label; both go dark together.
            if (view_.isEnabled(Control::ImageSetPassword)) passwordPage_->LabelSetPasswordClick();
            break;
        default: break;  // the other controls take no clicks
    }
}

// Expects the label of a button, never its picture. Edit5PasswordKeyUp sets kLoginFrozenTag while
// a password is typed and leaves the hover picture on; refusing here keeps the mouse from
// switching that picture back. Buttons without a special case follow their label's enabled state.
bool TFm_Main::hoverAllowed(Control label) const {
    if (label == Control::LabelLogin) return view_.tag(Control::ImageLogin) != kLoginFrozenTag;
    if (label == Control::LabelFormat) return true;
    if (label == Control::LabelSetup) return false;
    return view_.isEnabled(label);
}

// Example: the mouse leaves LabelFormat, the ImageFormat row is found with wide set, and
// ImageFormat gets WideButtonNormal. A refused change leaves the picture as it is, on leaving too,
// so code that disables a button under the mouse must reset its picture itself, as
// resetStatusButtons does.
void TFm_Main::setButtonPicture(Control control, bool hover) {
    const HoverButton* button = findHoverButton(control);
    if (button == nullptr || !hoverAllowed(button->label)) return;
    const Picture normal = button->wide ? Picture::WideButtonNormal : Picture::ButtonNormal;
    const Picture under = button->wide ? Picture::WideButtonHover : Picture::ButtonHover;
    view_.setPicture(button->image, hover ? under : normal);
}

void TFm_Main::mouseEnter(Control control) { setButtonPicture(control, true); }

void TFm_Main::mouseLeave(Control control) { setButtonPicture(control, false); }

// At most one test matches, since a control has one value. The login outcome that Enter in
// Edit5Password can produce is dropped here; LabelLoginClick has by then told the user and moved
// the page.
void TFm_Main::editKeyUp(Control control, Key key) {
    ChangePasswordPage& page = *passwordPage_;
    if (control == Control::Edit5Password) Edit5PasswordKeyUp(key);
    if (control == Control::Edit3OldPassword) page.Edit3OldPasswordKeyUp(key);
    if (control == Control::Edit3NewPassword) page.Edit3NewPasswordKeyUp(key);
    if (control == Control::Edit3ConfirmPassword) page.Edit3ConfirmPasswordKeyUp(key);
    if (control == Control::Edit3Hint) page.Edit3HintKeyUp(key);
}

// Only the three password boxes of the change page filter characters. Edit5Password and Edit3Hint
// fall through to true, so each character typed there is accepted.
bool TFm_Main::editKeyPress(Control control, char16_t character) {
    ChangePasswordPage& page = *passwordPage_;
    if (control == Control::Edit3OldPassword) return page.Edit3OldPasswordKeyPress(character);
    if (control == Control::Edit3NewPassword) return page.Edit3NewPasswordKeyPress(character);
    if (control == Control::Edit3ConfirmPassword) return page.Edit3ConfirmPasswordKeyPress(character);
    return true;
}

// Judges the whole text of a box, where editKeyPress sees one character at a time. Boxes outside
// the three password fields are allowed without asking the page.
bool TFm_Main::editContentAllowed(Control control, std::string_view utf8) {
    const bool passwordField = control == Control::Edit3OldPassword || control == Control::Edit3NewPassword ||
                               control == Control::Edit3ConfirmPassword;
    return !passwordField || passwordPage_->passwordContentAllowed(utf8);
}

// Edit5Password has no exit step, so leaving the login box does nothing here.
void TFm_Main::editExit(Control control) {
    ChangePasswordPage& page = *passwordPage_;
    if (control == Control::Edit3OldPassword) page.Edit3OldPasswordExit();
    if (control == Control::Edit3NewPassword) page.Edit3NewPasswordExit();
    if (control == Control::Edit3ConfirmPassword) page.Edit3ConfirmPasswordExit();
    if (control == Control::Edit3Hint) page.Edit3HintExit();
}

void TFm_Main::editRightClick(Control control) {
    ChangePasswordPage& page = *passwordPage_;
    if (control == Control::Edit3OldPassword) page.Edit3OldPasswordMouseDown(MouseButton::Right);
    if (control == Control::Edit3NewPassword) page.Edit3NewPasswordMouseDown(MouseButton::Right);
    if (control == Control::Edit3ConfirmPassword) page.Edit3ConfirmPasswordMouseDown(MouseButton::Right);
}

// x is handed on unchanged; the page's own handlers turn it into a slider position.
void TFm_Main::dragOver(Control target, int x) {
    if (target == Control::IMG2ResizeS1) setupPage_->IMG2ResizeS1DragOver(x);
    if (target == Control::IMG2ResizeS2) setupPage_->IMG2ResizeS2DragOver(x);
}

void TFm_Main::mouseMove(Control control, int x) {
    if (control == Control::IMG2ResizeS1) setupPage_->IMG2ResizeS1MouseMove(x);
}

}  // namespace qv
