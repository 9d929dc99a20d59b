// The Login page: opening the Protected Area with the password, the attempt
// counter and the password hint.
#include <algorithm>

#include "app/Pictures.h"
#include "app/TFm_Main.h"
#include "device/VendorCommands.h"
#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"
#include "operations/InterruptedSave.h"
#include "operations/Login.h"
#include "util/Secret.h"

namespace qv {

namespace {

// Wipes a string's whole buffer, also what lies past its end (a moved-from
// short string keeps its characters in place).
void wipeString(std::string& s) {
    s.resize(s.capacity());
    secureWipe(s);
}

// The typed password, or its stored form; wiped when it goes away.
class TypedPassword {
public:
    explicit TypedPassword(std::string text) : text_(std::move(text)) { wipeString(text); }
    TypedPassword(const TypedPassword&) = delete;
    TypedPassword& operator=(const TypedPassword&) = delete;
    ~TypedPassword() { wipeString(text_); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace

PageEntry TFm_Main::setTSLogin(bool reload) {
    if (reload) {
        DriveRecord* drive = selectedDrive();
        if (drive == nullptr) return PageEntry::NoDrive;
        const DriveSessionLock lock(services_, drive->device);
        if (lock.inUse()) {
            driveInUse();
            return PageEntry::DriveInUse;
        }
        const bool answered = refreshAreaMap(services_, drive->device, drive->areaMap);
        if (!answered || drive->areaMap.allocationUnit == 0) {
            setTSStatus();
            return PageEntry::DeviceError;
        }
        // A setup stopped half-way: the unit behind the Protected Area is not the
        // area the table gives, and the old password must not open it.
        if (checkAreaLayout(services_, drive->device, drive->areaMap) == LayoutCheck::Disagrees) {
            setTSStatus();  // tells KLVS51
            return PageEntry::NeedsSetup;
        }
        const SecurityRecord& record = drive->security;
        if (drive->device.SecuredDriveName.empty() || record.passwordLength == 0 || record.areaState == kAreaUnlocked) {
            setTSStatus();
            return PageEntry::NotOffered;
        }
    }
    showTabStrip(Page::Login);
    view_.showPage(Page::Login);
    view_.setPicture(Control::ImageLogin, Picture::ButtonNormal);
    view_.setColour(Control::Label1ForgetPassword, Colour::Blue);
    view_.setCaption(Control::Edit5Password, "");
    view_.setCaption(Control::Label1PasswordHint, "");
    view_.setFocus(Control::Edit5Password);

    DriveRecord* drive = selectedDrive();
    if (drive != nullptr && attemptsSoFar(services_, *drive) >= kMaxLoginAttempts) {
        showAttemptsExhausted(saveWasInterrupted(services_, drive->device));
        setTSStatus();
        return PageEntry::AttemptsExhausted;
    }
    return PageEntry::Shown;
}

std::optional<LoginOutcome> TFm_Main::Edit5PasswordKeyUp(Key key) {
    view_.setPicture(Control::ImageLogin, Picture::ButtonNormal);
    view_.setTag(Control::ImageLogin, 0);
    {
        const TypedPassword typed(view_.text(Control::Edit5Password));
        if (typed.text().empty()) return std::nullopt;
    }
    view_.setPicture(Control::ImageLogin, Picture::ButtonHover);
    view_.setTag(Control::ImageLogin, kLoginFrozenTag);
    if (key != Key::Enter) return std::nullopt;
    return LabelLoginClick();
}

LoginOutcome TFm_Main::LabelLoginClick() {
    DriveRecord* drive = selectedDrive();
    if (drive == nullptr) {
        setTSStatus();
        return LoginOutcome::NoDrive;
    }
    Outcome<Done> opened = Done{};
    {
        const TypedPassword typed(view_.text(Control::Edit5Password));
        opened = unlock(services_, *drive, typed.text());
    }
    if (opened) {
        const std::string volume = drive->device.SecuredDriveName;
        setTSStatus();
        // The drive session has ended: the system now sees the area's file system.
        lastAreaOpening_ = areaOpener_.afterUnlock(volume);
        return LoginOutcome::Unlocked;
    }
    const DriveFailure& failure = opened.failure();
    switch (failure.kind) {
        case Failure::DriveInUse: driveInUse(); return LoginOutcome::DriveInUse;
        case Failure::NeedsSetup: setTSStatus(); return LoginOutcome::NeedsSetup;  // tells KLVS51
        case Failure::WrongPassword:
            view_.setCaption(Control::Edit5Password, "");
            view_.setFocus(Control::Edit5Password);
            // After a save the drive went away in, the new password may be the one in force.
            showMessage(failure.newPasswordMayBeInForce ? msg::KLVS60 : msg::KLVS23);
            return LoginOutcome::WrongPassword;
        case Failure::AttemptsExhausted:
            if (!view_.text(Control::Edit5Password).empty()) {
                view_.setCaption(Control::Edit5Password, "");
                view_.setFocus(Control::Edit5Password);
            }
            showAttemptsExhausted(failure.newPasswordMayBeInForce);
            setTSStatus();
            return LoginOutcome::AttemptsExhausted;
        default: break;
    }
    if (failure.step == kStepReadSecurityBlock) {
        tellDeviceFailure(drive->device, failure);
    } else if (failure.step == kStepUnlock) {
        tellDeviceError(failure);
    }
    setTSStatus();
    return LoginOutcome::DeviceError;
}

std::optional<std::string> TFm_Main::Label1ForgetPasswordClick() {
    const DriveRecord* drive = selectedDrive();
    if (drive == nullptr) {
        setTSStatus();
        return std::nullopt;
    }
    std::string hint = qv::hint(*drive);
    view_.setCaption(Control::Label1PasswordHint, hint);
    view_.setColour(Control::Label1ForgetPassword, Colour::Grey);
    return hint;
}

}  // namespace qv
