// The Login page: opening the Protected Area with the password, the attempt
// counter and the password hint.
#include <algorithm>
#include <array>

#include "operations/AttemptCount.h"
#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"
#include "app/Pictures.h"
#include "app/TFm_Main.h"
#include "app/Utf16Text.h"
#include "device/VendorCommands.h"
#include "security/PasswordMatch.h"
#include "security/SecurityBlockCodec.h"
#include "security/SecurityStore.h"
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
        showMessage(msg::KLVS26);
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

LoginOutcome TFm_Main::loginAttemptFailed(DriveRecord& drive) {
    if (countFailedAttempt(services_, drive) >= kMaxLoginAttempts) {
        showMessage(msg::KLVS26);
        setTSStatus();
        return LoginOutcome::AttemptsExhausted;
    }
    showMessage(msg::KLVS23);
    return LoginOutcome::WrongPassword;
}

LoginOutcome TFm_Main::LabelLoginClick() {
    DriveRecord* drive = selectedDrive();
    if (drive == nullptr) {
        setTSStatus();
        return LoginOutcome::NoDrive;
    }
    const DriveSessionLock lock(services_, drive->device);
    if (lock.inUse()) {
        driveInUse();
        return LoginOutcome::DriveInUse;
    }
    if (!refreshAreaMap(services_, drive->device, drive->areaMap) || drive->areaMap.allocationUnit == 0) {
        setTSStatus();
        return LoginOutcome::DeviceError;
    }
    if (checkAreaLayout(services_, drive->device, drive->areaMap) == LayoutCheck::Disagrees) {
        setTSStatus();  // tells KLVS51
        return LoginOutcome::NeedsSetup;
    }
    // Another program of the user may have counted failures for this drive meanwhile.
    const std::uint8_t attempts = attemptsSoFar(services_, *drive);
    const TypedPassword typed(view_.text(Control::Edit5Password));
    if (typed.text().empty()) return loginAttemptFailed(*drive);  // the block is not read
    if (attempts >= kMaxLoginAttempts) {
        showMessage(msg::KLVS26);
        setTSStatus();
        return LoginOutcome::AttemptsExhausted;
    }

    std::unique_ptr<DriveSession> session = DriveSession::open(services_, drive->device);
    if (!session) {
        setTSStatus();
        return LoginOutcome::DeviceError;
    }
    session->openHandshake();
    const std::optional<bool> matches = loginMatches(*drive, *session, typed.text());
    if (!matches) {  // a block that could not be read is no wrong password: nothing is counted
        session->closeHandshake();
        session.reset();
        tellDeviceFailure(drive->device);
        setTSStatus();
        return LoginOutcome::DeviceError;
    }
    if (!*matches) {
        view_.setCaption(Control::Edit5Password, "");
        view_.setFocus(Control::Edit5Password);
        session.reset();  // closed without the closing handshake
        return loginAttemptFailed(*drive);
    }
    const bool unlocked = unlockAfterMatch(*drive, *session);
    clearAttempts(services_, *drive);
    session->closeHandshake();
    session.reset();
    if (!unlocked) showMessage(msg::KLVS31);
    setTSStatus();
    return unlocked ? LoginOutcome::Unlocked : LoginOutcome::DeviceError;
}

// Reads and decodes the block again, then compares the stored password with
// the typed text in its stored form, in constant time.
std::optional<bool> TFm_Main::loginMatches(DriveRecord& drive, DriveSession& session, const std::string& typed) {
    SecurityRecord& record = drive.security;
    const BlockSearch search =
        searchSecurityBlock(session.context(), kSecurityBlockTag, record.securityBlock, session.commandSet());
    if (!search.read) return std::nullopt;
    record.slotIndex = search.slot;
    DecodeSecurityBlock(record, services_.config.aesKey.span());
    const ForgetPasswordAtEnd forget(record);

    std::optional<std::string> stored = services_.passwordEncoder.toStoredForm(typed);
    if (!stored) return false;  // a character the stored form cannot hold never matches
    const TypedPassword storedForm(std::move(*stored));
    wipeString(*stored);
    const std::string& bytes = storedForm.text();
    // The typed bytes count up to their first zero byte, as a terminated string would.
    const std::size_t length = std::min(bytes.find('\0'), bytes.size());
    if (length > kPasswordFieldBytes) return false;  // longer than any stored password
    return passwordsMatch(record,
                          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), length));
}

// After a match: unlocks the area unless the drive reports it open already.
// False when the drive refused the unlock; the record then keeps its state.
bool TFm_Main::unlockAfterMatch(DriveRecord& drive, DriveSession& session) {
    SecurityRecord& record = drive.security;
    CommandContext& ctx = session.context();
    std::array<std::uint8_t, 32> state{};
    QueryAreaState(ctx, state, state.size(), session.commandSet());
    if (state[0] == kAreaLocked) {
        PrepareStateChange(ctx, session.device(), record.responseBuffer);
        const bool accepted = SetAreaState(ctx, std::span<const std::uint8_t, 12>(record.responseBuffer.data(), 12),
                                           session.commandSet(), kAreaUnlocked);
        if (!accepted) return false;
    }
    record.areaState = kAreaUnlocked;
    drive.readout.statusByte = 0;
    return true;
}

std::optional<std::string> TFm_Main::Label1ForgetPasswordClick() {
    const DriveRecord* drive = selectedDrive();
    if (drive == nullptr) {
        setTSStatus();
        return std::nullopt;
    }
    std::string hint = utf16leToUtf8(drive->security.hintDisplay);
    view_.setCaption(Control::Label1PasswordHint, hint);
    view_.setColour(Control::Label1ForgetPassword, Colour::Grey);
    return hint;
}

}  // namespace qv
