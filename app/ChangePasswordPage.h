#pragma once
// The Change Password page in its two modes: set (the drive has no password;
// the old-password field is unused) and change (the existing password must be
// typed as well). The save action checks the entries in a fixed order, writes
// the tagged record and a new security block, and opens the Protected Area.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/MainView.h"
#include "app/Outcomes.h"
#include "app/ViewEvents.h"
#include "frontend/Prompter.h"
#include "operations/Password.h"
#include "security/SecurityRecord.h"

namespace qv {

inline constexpr const char* kNoPasswordText = "no password specified";

class SetupAreaPage;
class TFm_Main;
struct DriveRecord;

class ChangePasswordPage {
public:
    ChangePasswordPage(TFm_Main& main, SetupAreaPage& setupPage);

    // Shows the page; refresh re-reads the drive first, changeMode picks the mode.
    PageEntry setTSChangePassword(bool refresh, bool changeMode);
    void TSChangePasswordShow() {}
    // The Status page's "Change Password" button: the mode follows the drive's record.
    PageEntry LabelChangePasswordClick();
    PageEntry ImageChangePasswordClick() { return LabelChangePasswordClick(); }
    // The mode the page was last entered in: change (true) or set (false).
    bool changeMode() const { return changeMode_; }

    // Character filter of the three password fields: true when the field takes the character.
    bool Edit3OldPasswordKeyPress(char16_t key) { return passwordKeyPress(Control::Edit3OldPassword, key); }
    bool Edit3NewPasswordKeyPress(char16_t key) { return passwordKeyPress(Control::Edit3NewPassword, key); }
    bool Edit3ConfirmPasswordKeyPress(char16_t key) { return passwordKeyPress(Control::Edit3ConfirmPassword, key); }
    // The same rules over a field's whole new content, whatever route brought it
    // (a paste, a drop, an input method): false, told, when the content breaks them.
    bool passwordContentAllowed(std::string_view utf8);
    // A right click empties the clipboard, so the field's menu has nothing to paste.
    void Edit3OldPasswordMouseDown(MouseButton button) { passwordMouseDown(button); }
    void Edit3NewPasswordMouseDown(MouseButton button) { passwordMouseDown(button); }
    void Edit3ConfirmPasswordMouseDown(MouseButton button) { passwordMouseDown(button); }

    // Feedback while the user types: colours and the save button.
    void Edit3OldPasswordExit();
    void Edit3NewPasswordExit();
    void Edit3ConfirmPasswordExit();
    void Edit3HintExit();
    void Edit3OldPasswordKeyUp(Key key);
    void Edit3NewPasswordKeyUp(Key key);
    void Edit3ConfirmPasswordKeyUp(Key key);
    void Edit3HintKeyUp(Key key);

    // The save action.
    PasswordOutcome LabelSetPasswordClick();
    PasswordOutcome ImageSetPasswordClick() { return LabelSetPasswordClick(); }

private:
    bool passwordKeyPress(Control field, char16_t key);
    void passwordMouseDown(MouseButton button);
    bool pageActive() const { return view_.currentPage() == Page::ChangePassword; }
    void enableSaveWhenFilled();
    void reject(Control field, bool empty);
    bool sameAsNewPassword(Control field) const;
    // One save of the fields as they stand; cutLongHint: the long-hint question was answered OK.
    Outcome<PasswordSaved> save(DriveRecord& drive, bool cutLongHint);
    void markChecked(const std::optional<DriveFailure>& failure);
    PasswordOutcome refused(EntryProblem problem);

    TFm_Main& main_;
    MainView& view_;
    SetupAreaPage& setupPage_;
    bool changeMode_ = false;  // the mode the page was last entered in
};

}  // namespace qv
