/*
 * Runs the page on which a drive's password is set for the first time or changed.
 * setTSChangePassword prepares the fields and fixes changeMode_, which later decides whether
 * save() calls setPassword or changePassword. While the user types, the key filters and exit
 * handlers only guard and colour the fields; the binding checks are made by the save operation.
 * LabelSetPasswordClick runs that save, has markChecked colour what passed, and then turns the
 * failure into a message, a focused field or another page. Password text is read from the view
 * into wrappers that wipe their copy.
 */
#include "app/ChangePasswordPage.h"

#include <algorithm>

#include "app/Pictures.h"
#include "app/SetupAreaPage.h"
#include "app/TFm_Main.h"
#include "operations/AttemptCount.h"
#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"
#include "operations/InterruptedSave.h"
#include "operations/Password.h"
#include "operations/TypedText.h"
#include "util/Secret.h"

namespace qv {

namespace {
constexpr Control kOld = Control::Edit3OldPassword;
constexpr Control kNew = Control::Edit3NewPassword;
constexpr Control kConfirm = Control::Edit3ConfirmPassword;
constexpr Control kHint = Control::Edit3Hint;

constexpr char16_t kCtrlC = 3;
constexpr char16_t kCtrlV = 22;
constexpr char16_t kCtrlX = 24;
constexpr char16_t kBackspace = 8;
constexpr char16_t kEscape = 27;
constexpr char16_t kEnter = 13;
constexpr char16_t kFirstPrintable = 32;
constexpr char16_t kLastPrintable = 126;

// A password field's contents, wiped when it goes away.
class FieldText {
public:
    FieldText(const MainView& view, Control field) : text_(view.text(field)) {}
    ~FieldText() { secureWipe(text_); }
    // Copying is off so that no second buffer with the password is made by accident. The reference
    // from str() is good only while the wrapper lives.
    FieldText(const FieldText&) = delete;
    FieldText& operator=(const FieldText&) = delete;
    const std::string& str() const { return text_; }
    bool empty() const { return text_.empty(); }

private:
    std::string text_;
};

// The span points into the string, so the string must outlive it and stay unmodified while it is
// used.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
}  // namespace

ChangePasswordPage::ChangePasswordPage(TFm_Main& main, SetupAreaPage& setupPage)
    : main_(main), view_(main.view()), setupPage_(setupPage) {}

// With refresh the drive is read again under its session lock, and each failed check returns
// before the page is shown. Without it the page comes up from the record as held, even when no
// drive is selected.
PageEntry ChangePasswordPage::setTSChangePassword(bool refresh, bool changeMode) {
    if (refresh) {
        DriveRecord* drive = main_.selectedDrive();
        if (drive == nullptr) return PageEntry::NoDrive;
        // The lock belongs to this block, so it covers the re-read and the layout check and ends
        // before the page is filled in.
        const DriveSessionLock lock(main_.services(), drive->device);
        if (lock.inUse()) {
            main_.driveInUse();
            return PageEntry::DriveInUse;
        }
        if (!refreshAreaMap(main_.services(), drive->device, drive->areaMap)) return PageEntry::DeviceError;
        // An allocation unit of 0 means there is no usable area map, so this is tested before the
        // layout check, which works from that map.
        if (drive->areaMap.allocationUnit == 0) {
            main_.setTSStatus();
            return PageEntry::DeviceError;
        }
        if (checkAreaLayout(main_.services(), drive->device, drive->areaMap) == LayoutCheck::Disagrees) {
            main_.setTSStatus();  // tells KLVS51
            return PageEntry::NeedsSetup;
        }
        if (drive->device.SecuredDriveName.empty()) return PageEntry::NotOffered;
    }
    main_.showTabStrip(Page::ChangePassword);
    view_.showPage(Page::ChangePassword);
    TSChangePasswordShow();

    // Saving starts out disabled on each entry; enableSaveWhenFilled turns it on once the fields
    // have content.
    view_.setPicture(Control::ImageSetPassword, Picture::ButtonNormal);
    view_.setEnabled(Control::ImageSetPassword, false);
    view_.setEnabled(Control::LabelSetPassword, false);
    view_.setTag(Control::ImageSetPassword, 0);

    // Kept beyond this call: save() picks the operation by it, and markChecked leaves the
    // old-password field alone when it is false.
    changeMode_ = changeMode;
    if (changeMode) {
        view_.setCaption(Control::Label3T, main_.text(msg::KLVS17));
        view_.setCaption(kOld, "");
        view_.setPasswordMask(kOld, true);
        view_.setEnabled(kOld, true);
        view_.setColour(kOld, Colour::Yellow);
        view_.setFocus(kOld);
        view_.setVisible(Control::ImagePasswordUnlock, true);
        view_.setVisible(Control::ImagePasswordLock, false);
    } else {
        view_.setCaption(Control::Label3T, main_.text(msg::KLVS35));
        // The placeholder is shown unmasked in a disabled field. It also keeps the field from
        // being empty, which enableSaveWhenFilled needs before it enables saving in set mode.
        view_.setCaption(kOld, kNoPasswordText);
        view_.setPasswordMask(kOld, false);
        view_.setEnabled(kOld, false);
        view_.setColour(kOld, Colour::Silver);
        view_.setFocus(kNew);
        view_.setVisible(Control::ImagePasswordUnlock, false);
        view_.setVisible(Control::ImagePasswordLock, true);
    }
    for (Control field : {kNew, kConfirm, kHint}) {
        view_.setCaption(field, "");
        view_.setColour(field, Colour::Yellow);
    }

    DriveRecord* drive = main_.selectedDrive();
    if (drive == nullptr) return PageEntry::Shown;
    // Attempts matter only where the old password must be given, so set mode skips the count. The
    // test comes after the page is shown: at kMaxLoginAttempts the user gets the message and is
    // taken back to the Status page.
    if (changeMode_ && attemptsSoFar(main_.services(), *drive) >= kMaxLoginAttempts) {
        main_.showAttemptsExhausted(saveWasInterrupted(main_.services(), drive->device));
        main_.setTSStatus();
        return PageEntry::AttemptsExhausted;
    }
    return PageEntry::Shown;
}

PageEntry ChangePasswordPage::LabelChangePasswordClick() {
    const DriveRecord* drive = main_.selectedDrive();
    if (drive == nullptr) return PageEntry::NoDrive;
    const AreaMap& map = drive->areaMap;
    // A first test on the map already held, which spares reading the drive when there is nothing
    // to offer. setTSChangePassword then reads the map again.
    if (map.allocationUnit == 0 || map.type5.start == 0 || map.type3.size == 0 ||
        drive->device.SecuredDriveName.empty()) {
        return PageEntry::NotOffered;
    }
    // A recorded length of 0 selects set mode, any other length change mode. The argument is taken
    // before the re-read; if a save in set mode then meets a password, refused() brings the page
    // up again in change mode.
    return setTSChangePassword(true, drive->security.passwordLength != 0);
}

bool ChangePasswordPage::passwordKeyPress(Control field, char16_t key) {
    // Copy, paste and cut are turned down without a message, unlike the other refused characters
    // below.
    if (key == kCtrlC || key == kCtrlV || key == kCtrlX) return false;
    if (key >= kFirstPrintable && key <= kLastPrintable) {
        const FieldText text(view_, field);
        // The test runs before the character is added, hence >=: with one character less than
        // kMaxTypedCharacters in the field the key is still taken, at the limit it is refused.
        if (utf16Units(text.str()) >= kMaxTypedCharacters) {
            main_.showMessage(msg::KLVS40);
            return false;
        }
        return true;
    }
    // Enter gives the same colour feedback as leaving the field, without moving the focus or
    // starting a save.
    if (key == kEnter) {
        if (field == kOld) Edit3OldPasswordExit();
        if (field == kNew) Edit3NewPasswordExit();
        if (field == kConfirm) Edit3ConfirmPasswordExit();
        return true;
    }
    if (key == kBackspace || key == kEscape) return true;
    main_.showMessage(msg::KLVS41);
    return false;
}

// Judges the complete content, so exactly kMaxTypedCharacters units still fit, the same limit the
// key filter reaches one character at a time. Empty content passes. When both rules are broken
// only the message about the characters is shown.
bool ChangePasswordPage::passwordContentAllowed(std::string_view utf8) {
    std::u16string units = toUtf16(utf8);
    const bool printable = std::all_of(units.begin(), units.end(),
                                       [](char16_t unit) { return unit >= kFirstPrintable && unit <= kLastPrintable; });
    const bool fits = units.size() <= kMaxTypedCharacters;
    // The UTF-16 copy holds the password too, so it is wiped before a message box can keep this
    // function waiting.
    secureWipe(units.data(), units.size() * sizeof(char16_t));
    if (!printable)
        main_.showMessage(msg::KLVS41);
    else if (!fits)
        main_.showMessage(msg::KLVS40);
    return printable && fits;
}

void ChangePasswordPage::passwordMouseDown(MouseButton button) {
    if (button == MouseButton::Right && main_.services().clipboard != nullptr) main_.services().clipboard->clear();
}

// Compares in constant time, so the duration does not tell how many leading characters agree. Two
// empty fields count as equal, which is why Edit3ConfirmPasswordExit tests for an empty field
// first.
bool ChangePasswordPage::sameAsNewPassword(Control field) const {
    const FieldText typed(view_, field);
    const FieldText fresh(view_, kNew);
    return constantTimeEqual(bytesOf(typed.str()), bytesOf(fresh.str()));
}

void ChangePasswordPage::Edit3OldPasswordExit() {
    if (!pageActive()) return;
    const DriveRecord* drive = main_.selectedDrive();
    if (drive == nullptr) return;
    const FieldText typed(view_, kOld);
    // Compares with the password recorded for the drive and only colours the field; the save makes
    // its own check.
    const bool match = matchesRecordedPassword(main_.services(), *drive, typed.str());
    view_.setColour(kOld, match ? Colour::MoneyGreen : Colour::Red);
}

void ChangePasswordPage::Edit3NewPasswordExit() {
    if (!pageActive()) return;
    view_.setColour(kNew, FieldText(view_, kNew).empty() ? Colour::Red : Colour::MoneyGreen);
    // Editing the new password can make an earlier confirmation right or wrong. With "abc" in both
    // fields, changing the new one to "abcd" turns the confirmation from green to red. An empty
    // confirmation keeps its colour.
    if (!FieldText(view_, kConfirm).empty()) {
        view_.setColour(kConfirm, sameAsNewPassword(kConfirm) ? Colour::MoneyGreen : Colour::Red);
    }
}

void ChangePasswordPage::Edit3ConfirmPasswordExit() {
    if (!pageActive()) return;
    const bool good = !FieldText(view_, kConfirm).empty() && sameAsNewPassword(kConfirm);
    view_.setColour(kConfirm, good ? Colour::MoneyGreen : Colour::Red);
}

void ChangePasswordPage::Edit3HintExit() {
    view_.setColour(kHint, view_.text(kHint).empty() ? Colour::Red : Colour::MoneyGreen);
}

// Only switches saving on. Emptying a field later does not switch it off, so the save operation
// has to refuse empty entries itself.
void ChangePasswordPage::enableSaveWhenFilled() {
    for (Control field : {kOld, kNew, kConfirm, kHint}) {
        if (FieldText(view_, field).empty()) return;
    }
    view_.setEnabled(Control::ImageSetPassword, true);
    view_.setEnabled(Control::LabelSetPassword, true);
}

void ChangePasswordPage::Edit3OldPasswordKeyUp(Key /*key*/) { enableSaveWhenFilled(); }

void ChangePasswordPage::Edit3NewPasswordKeyUp(Key /*key*/) {
    if (pageActive()) enableSaveWhenFilled();
}

void ChangePasswordPage::Edit3ConfirmPasswordKeyUp(Key /*key*/) {
    if (pageActive()) enableSaveWhenFilled();
}

void ChangePasswordPage::Edit3HintKeyUp(Key key) {
    if (!pageActive()) return;
    // The release of Tab can arrive here when the focus has just moved into this field; skipping
    // it keeps an untouched hint from turning red at once.
    if (key != Key::Tab) Edit3HintExit();
    enableSaveWhenFilled();
}

// Callers clear a refused password, which the user cannot read behind the mask, but keep a refused
// hint so that it can be edited.
void ChangePasswordPage::reject(Control field, bool empty) {
    if (empty) view_.setCaption(field, "");
    view_.setColour(field, Colour::Red);
    view_.setFocus(field);
}

PasswordOutcome ChangePasswordPage::LabelSetPasswordClick() {
    DriveRecord* drive = main_.selectedDrive();
    if (drive == nullptr) {
        main_.showMessage(msg::KLVS31);
        return PasswordOutcome::NoDrive;
    }
    // The first try never shortens the hint. If its length is the only thing refused, the user is
    // asked, and OK leads to a second try.
    Outcome<PasswordSaved> saved = save(*drive, false);
    if (saved.failedWith(Failure::EntryRefused) && saved.failure().entry == EntryProblem::HintTooLong) {
        markChecked(saved.failure());
        if (main_.showMessage(msg::KLVS39, Buttons::OkCancel) != Answer::Ok) {
            reject(kHint, false);
            return PasswordOutcome::Cancelled;
        }
        view_.setColour(kHint, Colour::MoneyGreen);
        // Cut by UTF-16 units, the measure the typing limit uses too. The shortened text goes back
        // into the field because save() reads the fields afresh.
        view_.setCaption(kHint, toUtf8(firstUnits(toUtf16(view_.text(kHint)), kMaxTypedCharacters)));
        saved = save(*drive, true);
    }
    if (saved) {
        markChecked(std::nullopt);
        const bool opened = saved->opened;
        main_.showMessage(opened ? msg::KLVS20 : msg::KLVS48);
        // The fields are emptied before the page is left, so that no password stays behind in the
        // hidden controls.
        for (Control field : {kNew, kOld, kConfirm, kHint}) view_.setCaption(field, "");
        main_.setTSStatus();
        return opened ? PasswordOutcome::Changed : PasswordOutcome::ChangedNotOpened;
    }
    const DriveFailure& failure = saved.failure();
    // Must run before the switch: reject() afterwards paints the failing field red and would
    // otherwise be painted over.
    markChecked(failure);
    switch (failure.kind) {
        case Failure::DriveInUse: main_.driveInUse(); return PasswordOutcome::DriveInUse;
        case Failure::NeedsSetup: main_.setTSStatus(); return PasswordOutcome::NeedsSetup;  // tells KLVS51
        case Failure::NoProtectedArea: setupPage_.setTSPartition(false); return PasswordOutcome::SetupNeeded;
        case Failure::AttemptsExhausted:
            main_.showAttemptsExhausted(failure.newPasswordMayBeInForce);
            main_.setTSStatus();
            return PasswordOutcome::AttemptsExhausted;
        case Failure::WrongPassword:
            reject(kOld, true);
            main_.showMessage(failure.newPasswordMayBeInForce ? msg::KLVS60 : msg::KLVS23);
            return PasswordOutcome::WrongPassword;
        case Failure::EntryRefused: return refused(failure.entry);
        default: break;
    }
    // Reaching this point means a kind the switch does not handle, such as a device error, so the
    // step decides. When the areas could not be read, the Status page takes over and no message is
    // shown here.
    if (failure.step == kStepReadAreas) {
        main_.setTSStatus();
        return PasswordOutcome::DeviceError;
    }
    // Gone while the block was sent or read back: the drive may have kept it,
    // so the user is told to try the new password before the old one (which
    // would spend one of the three attempts for nothing).
    const bool maybeKept = failure.kind == Failure::DriveGone && failure.step == kStepWriteSecurityBlock;
    if (maybeKept) {
        main_.showMessage(msg::KLVS52);
    } else {
        main_.tellDeviceError(failure);
    }
    return PasswordOutcome::DeviceError;
}

Outcome<PasswordSaved> ChangePasswordPage::save(DriveRecord& drive, bool cutLongHint) {
    // The wrappers stay alive until the operation has returned and then wipe their copies, whether
    // or not the save succeeded.
    const FieldText old(view_, kOld);
    const FieldText fresh(view_, kNew);
    const FieldText confirmation(view_, kConfirm);
    const std::string hint = view_.text(kHint);
    const PasswordEntry entry{old.str(), fresh.str(), confirmation.str(), hint, cutLongHint};
    return changeMode_ ? changePassword(main_.services(), drive, entry) : setPassword(main_.services(), drive, entry);
}

// The fields a save checked before it stopped turn green, in the order the
// checks run: the old password, the new one, its confirmation.
void ChangePasswordPage::markChecked(const std::optional<DriveFailure>& failure) {
    int passed = 3;  // a save that wrote, or stopped after the entries
    if (failure) {
        switch (failure->kind) {
            case Failure::WrongPassword:
            case Failure::AttemptsExhausted: passed = 0; break;
            case Failure::EntryRefused:
                // The number says how many checks were passed. ConfirmationDiffers gives 2: the
                // old and new passwords turn green and refused() then marks the confirmation red.
                // EmptyHint gives 3, since the hint is looked at after the passwords.
                passed = failure->entry == EntryProblem::EmptyPassword         ? 1
                         : failure->entry == EntryProblem::ConfirmationDiffers ? 2
                         : failure->entry == EntryProblem::PasswordSet         ? 0
                                                                               : 3;
                break;
            case Failure::DeviceError:
            case Failure::DriveGone:
                // These steps come before the entries are checked, so nothing has been confirmed
                // yet. A device failure at a later step keeps the 3.
                if (failure->step == kStepReadSecurityBlock || failure->step == kStepOpen ||
                    failure->step == kStepReadAreas) {
                    passed = 0;
                }
                break;
            case Failure::NoProtectedArea: break;
            default: passed = 0; break;
        }
    }
    // In set mode the old-password field holds only the placeholder and keeps its silver colour.
    if (passed >= 1 && changeMode_) view_.setColour(kOld, Colour::MoneyGreen);
    if (passed >= 2) view_.setColour(kNew, Colour::MoneyGreen);
    if (passed >= 3) view_.setColour(kConfirm, Colour::MoneyGreen);
}

PasswordOutcome ChangePasswordPage::refused(EntryProblem problem) {
    switch (problem) {
        case EntryProblem::EmptyPassword:
            reject(kNew, true);
            main_.showMessage(msg::KLVS30);
            break;
        case EntryProblem::ConfirmationDiffers:
            reject(kConfirm, true);
            main_.showMessage(msg::KLVUI0L);
            break;
        case EntryProblem::EmptyHint:
            reject(kHint, false);
            main_.showMessage(msg::KLVUI0M);
            break;
        case EntryProblem::PasswordSet:
            // Another program set a password since the page came up: it must be given first.
            setTSChangePassword(true, true);
            return PasswordOutcome::EntryRefused;
        case EntryProblem::HintTooLong:  // asked before: not reached
        case EntryProblem::None:
        case EntryProblem::TooLong:
        case EntryProblem::Unstorable: main_.showMessage(msg::KLVS41); break;
    }
    return PasswordOutcome::EntryRefused;
}

}  // namespace qv
