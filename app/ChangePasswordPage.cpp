#include "app/ChangePasswordPage.h"

#include <algorithm>
#include <array>
#include <random>

#include "operations/AttemptCount.h"
#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"
#include "app/Pictures.h"
#include "app/SetupAreaPage.h"
#include "app/TFm_Main.h"
#include "app/TypedText.h"
#include "device/VendorCommands.h"
#include "security/PasswordMatch.h"
#include "security/SecurityBlockCodec.h"
#include "security/SecurityStore.h"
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

constexpr std::size_t kHintCopiedBytes = 60;  // of the hint buffer, into the live record
constexpr std::size_t kAreaStateCopy = 32;
constexpr std::size_t kResponseBytes = 12;
constexpr std::uint8_t kMaxTagValue = 254;

// A password field's contents, wiped when it goes away.
class FieldText {
public:
    FieldText(const MainView& view, Control field) : text_(view.text(field)) {}
    ~FieldText() { secureWipe(text_); }
    FieldText(const FieldText&) = delete;
    FieldText& operator=(const FieldText&) = delete;
    const std::string& str() const { return text_; }
    bool empty() const { return text_.empty(); }

private:
    std::string text_;
};

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The typed text in the stored form, in a zero-filled 32-byte buffer; false
// when it has no stored form or does not fit.
bool storedPassword(const PasswordEncoder& encoder, const std::string& typed, SecretBytes<kPasswordFieldBytes>& out,
                    std::size_t& length) {
    std::optional<std::string> stored = encoder.toStoredForm(typed);
    if (!stored) return false;
    const bool fits = stored->size() <= kPasswordFieldBytes;
    if (fits) {
        std::copy(stored->begin(), stored->end(), out.span().begin());
        length = stored->size();
    }
    secureWipe(*stored);
    return fits;
}

// Whether typed is the password of record (compared in constant time).
bool typedMatches(const PasswordEncoder& encoder, const std::string& typed, const SecurityRecord& record) {
    SecretBytes<kPasswordFieldBytes> buffer;
    std::size_t length = 0;
    if (!storedPassword(encoder, typed, buffer, length)) return false;
    return passwordsMatch(record, buffer.span().first(length));
}

std::array<std::uint8_t, TaggedRecord::kValueCount> drawTagValues() {
    std::random_device source;
    std::uniform_int_distribution<int> value(0, kMaxTagValue);
    std::array<std::uint8_t, TaggedRecord::kValueCount> values{};
    for (auto& v : values) v = static_cast<std::uint8_t>(value(source));
    return values;
}
}  // namespace

ChangePasswordPage::ChangePasswordPage(TFm_Main& main, SetupAreaPage& setupPage)
    : main_(main), view_(main.view()), setupPage_(setupPage) {}

PageEntry ChangePasswordPage::setTSChangePassword(bool refresh, bool changeMode) {
    if (refresh) {
        DriveRecord* drive = main_.selectedDrive();
        if (drive == nullptr) return PageEntry::NoDrive;
        const DriveSessionLock lock(main_.services(), drive->device);
        if (lock.inUse()) {
            main_.driveInUse();
            return PageEntry::DriveInUse;
        }
        if (!refreshAreaMap(main_.services(), drive->device, drive->areaMap)) return PageEntry::DeviceError;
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

    view_.setPicture(Control::ImageSetPassword, Picture::ButtonNormal);
    view_.setEnabled(Control::ImageSetPassword, false);
    view_.setEnabled(Control::LabelSetPassword, false);
    view_.setTag(Control::ImageSetPassword, 0);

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
    if (view_.isEnabled(kOld) && attemptsSoFar(main_.services(), *drive) >= kMaxLoginAttempts) {
        main_.showMessage(msg::KLVS26);
        main_.setTSStatus();
        return PageEntry::AttemptsExhausted;
    }
    return PageEntry::Shown;
}

PageEntry ChangePasswordPage::LabelChangePasswordClick() {
    const DriveRecord* drive = main_.selectedDrive();
    if (drive == nullptr) return PageEntry::NoDrive;
    const AreaMap& map = drive->areaMap;
    if (map.allocationUnit == 0 || map.type5.start == 0 || map.type3.size == 0 ||
        drive->device.SecuredDriveName.empty()) {
        return PageEntry::NotOffered;
    }
    return setTSChangePassword(true, drive->security.passwordLength != 0);
}

bool ChangePasswordPage::passwordKeyPress(Control field, char16_t key) {
    if (key == kCtrlC || key == kCtrlV || key == kCtrlX) return false;
    if (key >= kFirstPrintable && key <= kLastPrintable) {
        const FieldText text(view_, field);
        if (utf16Units(text.str()) >= kMaxTypedCharacters) {
            main_.showMessage(msg::KLVS40);
            return false;
        }
        return true;
    }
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

bool ChangePasswordPage::passwordContentAllowed(std::string_view utf8) {
    std::u16string units = toUtf16(utf8);
    const bool printable = std::all_of(units.begin(), units.end(),
                                       [](char16_t unit) { return unit >= kFirstPrintable && unit <= kLastPrintable; });
    const bool fits = units.size() <= kMaxTypedCharacters;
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
    // The drive's record keeps the block as read, not its decoded password:
    // it is decoded for this comparison only (and wiped with the scratch record).
    SecurityRecord stored;
    stored.securityBlock = drive->security.securityBlock;
    DecodeSecurityBlock(stored, main_.services().config.aesKey.span());
    const bool match = typedMatches(main_.services().passwordEncoder, typed.str(), stored);
    view_.setColour(kOld, match ? Colour::MoneyGreen : Colour::Red);
}

void ChangePasswordPage::Edit3NewPasswordExit() {
    if (!pageActive()) return;
    view_.setColour(kNew, FieldText(view_, kNew).empty() ? Colour::Red : Colour::MoneyGreen);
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
    if (key != Key::Tab) Edit3HintExit();
    enableSaveWhenFilled();
}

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
    const DeviceEntry& device = drive->device;
    const DriveSessionLock lock(main_.services(), device);
    if (lock.inUse()) {
        main_.driveInUse();
        return PasswordOutcome::DriveInUse;
    }
    AreaMap& map = drive->areaMap;
    if (!refreshAreaMap(main_.services(), device, map) || map.allocationUnit == 0) {
        main_.setTSStatus();
        return PasswordOutcome::DeviceError;
    }
    // A setup stopped half-way: no password is checked or written until Setup divides the drive again.
    if (checkAreaLayout(main_.services(), device, map) == LayoutCheck::Disagrees) {
        main_.setTSStatus();  // tells KLVS51
        return PasswordOutcome::NeedsSetup;
    }
    std::unique_ptr<DriveSession> session = DriveSession::open(main_.services(), device);
    if (!session) {
        main_.showMessage(msg::KLVS31);
        return PasswordOutcome::DeviceError;
    }
    session->openHandshake();
    const SaveResult result = saveInSession(*drive, *session);
    session->closeHandshake();
    session.reset();

    switch (result.outcome) {
        case PasswordOutcome::SetupNeeded: setupPage_.setTSPartition(false); break;
        case PasswordOutcome::Changed:
        case PasswordOutcome::ChangedNotOpened:
            main_.showMessage(result.outcome == PasswordOutcome::Changed ? msg::KLVS20 : msg::KLVS48);
            for (Control field : {kNew, kOld, kConfirm, kHint}) view_.setCaption(field, "");
            main_.setTSStatus();
            break;
        case PasswordOutcome::AttemptsExhausted:
            main_.showMessage(msg::KLVS26);
            main_.setTSStatus();
            break;
        case PasswordOutcome::Cancelled:
        case PasswordOutcome::NeedsSetup: break;
        case PasswordOutcome::WrongPassword:
        case PasswordOutcome::EntryRefused:
        case PasswordOutcome::DeviceError:
        case PasswordOutcome::NoDrive:
        case PasswordOutcome::DriveInUse:
            if (result.key) main_.showMessage(*result.key);
            break;
    }
    return result.outcome;
}

ChangePasswordPage::SaveResult ChangePasswordPage::saveInSession(DriveRecord& drive, DriveSession& session) {
    SecurityRecord scratch;
    scratch.clear();
    const BlockSearch search =
        searchSecurityBlock(session.context(), kSecurityBlockTag, scratch.securityBlock, session.commandSet());
    // A block that could not be read is a device error, never a wrong old password or no password.
    if (!search.read) return {PasswordOutcome::DeviceError, msg::KLVS31};
    scratch.slotIndex = search.slot;
    DecodeSecurityBlock(scratch, main_.services().config.aesKey.span());
    const bool storedPasswordSet = scratch.passwordLength != 0 && scratch.password[0] != 0;
    {
        const ForgetPasswordAtEnd forget(scratch);
        if (view_.isEnabled(kOld)) {
            if (const std::optional<SaveResult> stop = checkOldPassword(drive, scratch)) return *stop;
        }
    }
    if (FieldText(view_, kNew).empty()) {
        reject(kNew, true);
        return {PasswordOutcome::EntryRefused, msg::KLVS30};
    }
    view_.setColour(kNew, Colour::MoneyGreen);
    if (!sameAsNewPassword(kConfirm)) {
        reject(kConfirm, true);
        return {PasswordOutcome::EntryRefused, msg::KLVUI0L};
    }
    view_.setColour(kConfirm, Colour::MoneyGreen);

    if (!storedPasswordSet && drive.device.SecuredDriveName.empty())
        return {PasswordOutcome::SetupNeeded, std::nullopt};

    std::u16string hint = toUtf16(view_.text(kHint));
    if (const std::optional<SaveResult> stop = checkHint(hint)) return *stop;
    return writeRecords(drive, session, scratch, hint);
}

std::optional<ChangePasswordPage::SaveResult> ChangePasswordPage::checkOldPassword(DriveRecord& drive,
                                                                                   const SecurityRecord& stored) {
    // The login of another program of the user may have used the last attempts since the page came up.
    if (attemptsSoFar(main_.services(), drive) >= kMaxLoginAttempts) {
        return SaveResult{PasswordOutcome::AttemptsExhausted, std::nullopt};
    }
    const FieldText typed(view_, kOld);
    if (typedMatches(main_.services().passwordEncoder, typed.str(), stored)) {
        view_.setColour(kOld, Colour::MoneyGreen);
        return std::nullopt;
    }
    if (countFailedAttempt(main_.services(), drive) >= kMaxLoginAttempts) {
        return SaveResult{PasswordOutcome::AttemptsExhausted, std::nullopt};
    }
    reject(kOld, true);
    return SaveResult{PasswordOutcome::WrongPassword, msg::KLVS23};
}

std::optional<ChangePasswordPage::SaveResult> ChangePasswordPage::checkHint(std::u16string& hint) {
    if (hint.empty()) {
        reject(kHint, false);
        return SaveResult{PasswordOutcome::EntryRefused, msg::KLVUI0M};
    }
    if (hint.size() > kMaxTypedCharacters) {
        if (main_.showMessage(msg::KLVS39, Buttons::OkCancel) != Answer::Ok) {
            reject(kHint, false);
            return SaveResult{PasswordOutcome::Cancelled, std::nullopt};
        }
        view_.setColour(kHint, Colour::MoneyGreen);
        hint = firstUnits(hint, kMaxTypedCharacters);
        view_.setCaption(kHint, toUtf8(hint));
    }
    return std::nullopt;
}

bool ChangePasswordPage::writeTaggedRecord(DriveSession& session) {
    std::array<std::uint8_t, kAreaTableBytes> sector{};
    ReadAreaTableSector(session.context(), sector, sector.size(), session.commandSet());
    const Config& config = main_.services().config;
    if (!std::equal(config.vendorSignature.begin(), config.vendorSignature.end(), sector.begin())) return false;
    const std::size_t position = FindTaggedRecord(sector);
    // A record that would run past the sector's end is not written at all.
    if (!PlaceTaggedRecord(sector, position, TaggedRecord::withValues(drawTagValues()), config.tagConstant)) {
        return false;
    }
    return WriteAreaTableSector(session.context(), sector, session.commandSet());
}

ChangePasswordPage::SaveResult ChangePasswordPage::writeRecords(DriveRecord& drive, DriveSession& session,
                                                                SecurityRecord& scratch, const std::u16string& hint) {
    const AppServices& services = main_.services();
    SecretBytes<kPasswordFieldBytes> password;
    std::size_t passwordLength = 0;
    {
        const FieldText typed(view_, kNew);
        if (!storedPassword(services.passwordEncoder, typed.str(), password, passwordLength) || passwordLength == 0) {
            return {PasswordOutcome::EntryRefused, msg::KLVS41};
        }
    }
    std::array<std::uint8_t, kHintFieldBytes> hintBytes{};
    const std::size_t units = std::min(hint.size(), kHintFieldBytes / 2);
    for (std::size_t i = 0; i < units; ++i) {
        hintBytes[2 * i] = static_cast<std::uint8_t>(hint[i] & 0xFF);
        hintBytes[2 * i + 1] = static_cast<std::uint8_t>(hint[i] >> 8);
    }

    std::copy(password.span().begin(), password.span().end(), scratch.password.begin());
    scratch.hint = hintBytes;
    scratch.reserved.fill(0);
    scratch.passwordLength = static_cast<std::uint8_t>(passwordLength);
    scratch.hintLength = static_cast<std::uint8_t>(2 * units);
    scratch.reservedLength = kReservedLengthWritten;
    scratch.markerByte = kMarkerWritten;
    const bool encoded = EncodeSecurityBlock(scratch, services.config.aesKey.span(),
                                             static_cast<std::uint64_t>(services.clock.unixSeconds()));
    scratch.forgetPassword();  // the block holds it now, encrypted
    if (!encoded) return {PasswordOutcome::DeviceError, msg::KLVS31};
    // Both records are written or neither: without one of the eight slots the save stops here.
    if (scratch.slotIndex >= kSecuritySlotCount) return {PasswordOutcome::DeviceError, msg::KLVS31};
    if (!writeTaggedRecord(session)) return {PasswordOutcome::DeviceError, msg::KLVS31};
    if (writeSecurityRecord(session.context(), scratch, session.commandSet()) != BlockWriteStatus::Written ||
        !decodesAs(scratch, passwordLength)) {
        // Gone while the block was sent or read back: the drive may have kept
        // it, so the user is told to try the new password before the old one
        // (which would spend one of the three attempts for nothing).
        if (main_.driveGone(drive.device)) return {PasswordOutcome::DeviceError, msg::KLVS52};
        return {PasswordOutcome::DeviceError, msg::KLVS31};
    }

    SecurityRecord& live = drive.security;
    const std::optional<std::uint8_t> opened = openAfterSave(session, live);
    live.areaState = opened.value_or(kAreaLocked);
    if (!opened) drive.readout.answered = false;  // the Status page then tells the state is not known
    clearAttempts(main_.services(), drive);
    live.hint.fill(0);
    live.hintDisplay.fill(0);
    std::copy_n(hintBytes.begin(), kHintCopiedBytes, live.hint.begin());
    std::copy_n(hintBytes.begin(), kHintCopiedBytes, live.hintDisplay.begin());
    live.securityBlock = scratch.securityBlock;  // the block now on the drive, for the old-password check
    live.passwordLength = scratch.passwordLength;
    live.hintLength = scratch.hintLength;
    if (!opened || *opened == kAreaLocked) return {PasswordOutcome::ChangedNotOpened, msg::KLVS48};
    return {PasswordOutcome::Changed, std::nullopt};
}

bool ChangePasswordPage::decodesAs(const SecurityRecord& written, std::size_t passwordLength) const {
    SecurityRecord readBack;
    readBack.securityBlock = written.securityBlock;  // the block the slot read back as
    DecodeSecurityBlock(readBack, main_.services().config.aesKey.span());
    const ForgetPasswordAtEnd forget(readBack);
    return readBack.passwordLength == passwordLength && readBack.hintLength == written.hintLength;
}

std::optional<std::uint8_t> ChangePasswordPage::openAfterSave(DriveSession& session, SecurityRecord& live) {
    CommandContext& ctx = session.context();
    std::array<std::uint8_t, kAreaTableBytes> state{};
    // A state that could not be read is not taken for "locked" or "open": the
    // unlock is sent, and the state read back after it decides.
    const bool read = QueryAreaState(ctx, state, kAreaStateCopy, session.commandSet());
    if (read && state[0] != kAreaLocked) return state[0];
    PrepareStateChange(ctx, session.device(), live.responseBuffer);
    SetAreaState(ctx, std::span<const std::uint8_t, kResponseBytes>(live.responseBuffer.data(), kResponseBytes),
                 session.commandSet(), kAreaUnlocked);
    state.fill(0);
    if (!QueryAreaState(ctx, state, kAreaStateCopy, session.commandSet())) return std::nullopt;
    return state[0];
}

}  // namespace qv
