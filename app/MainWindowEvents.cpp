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
    // An event may name the picture or the label; both lead to the same entry, and the picture is
    // what gets redrawn.
    std::string_view image;
    std::string_view label;
    bool wide;
};
// The count is part of the type: an eighth button needs it raised, or the table does not compile.
constexpr std::array<HoverButton, 7> kHoverButtons{{
    {"ImageStatusSetup", "LabelStatusSetup", false},
    {"ImageChangePassword", "LabelChangePassword", false},
    {"ImageStatusLockUnlock", "LabelStatusLockUnlock", false},
    {"ImageSetPassword", "LabelSetPassword", false},
    {"ImageLogin", "LabelLogin", false},
    {"ImageFormat", "LabelFormat", true},
    {"ImageSetup", "LabelSetup", false},  // its handlers exist and change nothing
}};

// Null means the control is no hover button, which lets setButtonPicture ignore mouse events from
// everything else.
const HoverButton* findHoverButton(std::string_view control) {
    for (const HoverButton& button : kHoverButtons) {
        if (button.image == control || button.label == control) return &button;
    }
    return nullptr;
}

}  // namespace

// The names are compared from top to bottom and the first match returns, so one click runs at most
// one handler. A name that matches nothing is ignored.
void TFm_Main::controlClicked(std::string_view control) {
    // Only labels are stopped here. A click on a picture such as ImageLogin goes on to its branch
    // whatever its enabled flag says.
    if (control.starts_with("Label") && !view_.isEnabled(control)) return;
    if (control == "TS10" || control == "LabelMenu1") return setTSStatus();
    if (control == "TS20" || control == "LabelMenu2") return setTSPartition();
    if (control == "TS30" || control == "LabelMenu3") return setTSFormat();
    // The tab and the menu label pass different arguments, so they cannot share a branch as the
    // three pages above do.
    if (control == "TS40") return setTSAbout(true);
    if (control == "LabelMenu4") return setTSAbout(false);
    if (control == "ImageStatusSetup" || control == "LabelStatusSetup") return setTSPartition();
    if (control == "ImageStatusLockUnlock" || control == "LabelStatusLockUnlock") return LabelStatusLockUnlockClick();
    if (control == "ImageChangePassword" || control == "LabelChangePassword") {
        return passwordPage_->LabelChangePasswordClick();
    }
    if (control == "ImageLogin" || control == "LabelLogin") return LabelLoginClick();
    if (control == "Label1ForgetPassword") return Label1ForgetPasswordClick();
    if (control == "ImageSetup" || control == "LabelSetup") return setupPage_->LabelSetupClick();
    if (control == "IMG2ResizeS1") return setupPage_->IMG2ResizeS1Click();
    if (control == "ImageFormat" || control == "LabelFormat") return formatPage_->LabelFormatClick();
    if (control == "ImageSetPassword" || control == "LabelSetPassword") {
        // The save button is a picture under a label; both go dark together.
        if (view_.isEnabled("ImageSetPassword")) passwordPage_->LabelSetPasswordClick();
    }
}

// Takes the label's name even when the mouse is over the picture. Apart from the three special
// cases, the label's enabled flag decides.
bool TFm_Main::hoverAllowed(std::string_view label) const {
    // Login is judged by the tag on its picture, not by an enabled flag: while the tag is
    // kLoginFrozenTag, its picture does not change.
    if (label == "LabelLogin") return view_.tag("ImageLogin") != kLoginFrozenTag;
    if (label == "LabelFormat") return true;
    if (label == "LabelSetup") return false;
    return view_.isEnabled(label);
}

// For example, entering LabelFormat finds the ImageFormat entry, which is wide, so that picture
// becomes WideButtonHover; leaving it sets WideButtonNormal.
void TFm_Main::setButtonPicture(std::string_view control, bool hover) {
    const HoverButton* button = findHoverButton(control);
    // The test covers leaving as well as entering: a button disabled under the mouse keeps its
    // picture until other code sets it.
    if (button == nullptr || !hoverAllowed(button->label)) return;
    const std::string_view normal = button->wide ? picture::WideButtonNormal : picture::ButtonNormal;
    const std::string_view under = button->wide ? picture::WideButtonHover : picture::ButtonHover;
    view_.setPicture(button->image, hover ? under : normal);
}

void TFm_Main::mouseEnter(std::string_view control) { setButtonPicture(control, true); }

void TFm_Main::mouseLeave(std::string_view control) { setButtonPicture(control, false); }

// The names exclude each other, so at most one handler runs even without returns. The page is
// dereferenced before any name is compared, so it must exist for Edit5Password too.
void TFm_Main::editKeyUp(std::string_view control, int key) {
    ChangePasswordPage& page = *passwordPage_;
    if (control == "Edit5Password") Edit5PasswordKeyUp(key);
    if (control == "Edit3OldPassword") page.Edit3OldPasswordKeyUp(key);
    if (control == "Edit3NewPassword") page.Edit3NewPasswordKeyUp(key);
    if (control == "Edit3ConfirmPassword") page.Edit3ConfirmPasswordKeyUp(key);
    if (control == "Edit3Hint") page.Edit3HintKeyUp(key);
}

bool TFm_Main::editKeyPress(std::string_view control, char16_t character) {
    ChangePasswordPage& page = *passwordPage_;
    if (control == "Edit3OldPassword") return page.Edit3OldPasswordKeyPress(character);
    if (control == "Edit3NewPassword") return page.Edit3NewPasswordKeyPress(character);
    if (control == "Edit3ConfirmPassword") return page.Edit3ConfirmPasswordKeyPress(character);
    // Boxes without a filter of their own, such as Edit5Password and Edit3Hint, get true for every
    // character.
    return true;
}

// The hint box takes part here and in editKeyUp, but has no key press or right click handler.
void TFm_Main::editExit(std::string_view control) {
    ChangePasswordPage& page = *passwordPage_;
    if (control == "Edit3OldPassword") page.Edit3OldPasswordExit();
    if (control == "Edit3NewPassword") page.Edit3NewPasswordExit();
    if (control == "Edit3ConfirmPassword") page.Edit3ConfirmPasswordExit();
    if (control == "Edit3Hint") page.Edit3HintExit();
}

// The event itself stands for the right button, so the handlers get that button as a constant.
void TFm_Main::editRightClick(std::string_view control) {
    ChangePasswordPage& page = *passwordPage_;
    if (control == "Edit3OldPassword") page.Edit3OldPasswordMouseDown(MouseButton::Right);
    if (control == "Edit3NewPassword") page.Edit3NewPasswordMouseDown(MouseButton::Right);
    if (control == "Edit3ConfirmPassword") page.Edit3ConfirmPasswordMouseDown(MouseButton::Right);
}

// The position is handed on as it came; turning it into a split is left to the Setup page.
void TFm_Main::dragOver(std::string_view target, int x) {
    if (target == "IMG2ResizeS1") setupPage_->IMG2ResizeS1DragOver(x);
    if (target == "IMG2ResizeS2") setupPage_->IMG2ResizeS2DragOver(x);
}

void TFm_Main::mouseMove(std::string_view control, int x) {
    // Plain mouse movement matters on this control alone, while dragging is also followed over
    // IMG2ResizeS2.
    if (control == "IMG2ResizeS1") setupPage_->IMG2ResizeS1MouseMove(x);
}

}  // namespace qv
