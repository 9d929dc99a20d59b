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
#include "lang/MessageKey.h"
#include "security/SecurityRecord.h"
#include "setup/Prompter.h"

namespace qv {

inline constexpr std::size_t kMaxTypedCharacters = 21;  // passwords and hints
inline constexpr const char* kNoPasswordText = "no password specified";

class DriveSession;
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
    bool changeMode() const { return view_.isEnabled(Control::Edit3OldPassword); }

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
    // How a save ends once the session is closed, and the message it then shows
    // (wrong password, a refused entry, a device error).
    struct SaveResult {
        PasswordOutcome outcome = PasswordOutcome::DeviceError;
        std::optional<MessageKey> key;
    };

    bool passwordKeyPress(Control field, char16_t key);
    void passwordMouseDown(MouseButton button);
    bool pageActive() const { return view_.currentPage() == Page::ChangePassword; }
    void enableSaveWhenFilled();
    void reject(Control field, bool empty);
    bool sameAsNewPassword(Control field) const;
    SaveResult saveInSession(DriveRecord& drive, DriveSession& session);
    std::optional<SaveResult> checkOldPassword(DriveRecord& drive, const SecurityRecord& stored);
    std::optional<SaveResult> checkHint(std::u16string& hint);
    SaveResult writeRecords(DriveRecord& drive, DriveSession& session, SecurityRecord& scratch,
                            const std::u16string& hint);
    bool writeTaggedRecord(DriveSession& session);
    // The block as written (and read back) decodes to a password of that length and the hint's length.
    bool decodesAs(const SecurityRecord& written, std::size_t passwordLength) const;
    // Opens the Protected Area after a save unless the drive reports it open;
    // the state the drive reports afterwards, nullopt when it could not be read.
    std::optional<std::uint8_t> openAfterSave(DriveSession& session, SecurityRecord& live);

    TFm_Main& main_;
    MainView& view_;
    SetupAreaPage& setupPage_;
};

}  // namespace qv
