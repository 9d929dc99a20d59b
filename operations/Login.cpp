#include "operations/Login.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "device/VendorCommands.h"
#include "operations/AttemptCount.h"
#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"
#include "operations/InterruptedSave.h"
#include "operations/Utf16Text.h"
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

// A password in its stored form; wiped when it goes away.
class StoredForm {
public:
    explicit StoredForm(std::string text) : text_(std::move(text)) { wipeString(text); }
    StoredForm(const StoredForm&) = delete;
    StoredForm& operator=(const StoredForm&) = delete;
    ~StoredForm() { wipeString(text_); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Reads and decodes the block again, then compares the stored password with
// the typed text in its stored form, in constant time. nullopt when the block
// could not be read.
std::optional<bool> passwordMatches(const DriveServices& services, DriveRecord& drive, DriveSession& session,
                                    std::string_view typed) {
    SecurityRecord& record = drive.security;
    const BlockSearch search =
        searchSecurityBlock(session.context(), kSecurityBlockTag, record.securityBlock, session.commandSet());
    if (!search.read) return std::nullopt;
    record.slotIndex = search.slot;
    DecodeSecurityBlock(record, services.config.aesKey.span());
    const ForgetPasswordAtEnd forget(record);

    std::optional<std::string> stored = services.passwordEncoder.toStoredForm(typed);
    if (!stored) return false;  // a character the stored form cannot hold never matches
    const StoredForm storedForm(std::move(*stored));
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
bool unlockAfterMatch(DriveRecord& drive, DriveSession& session) {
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

}  // namespace

bool hasProtectedArea(const DriveRecord& drive) {
    return drive.areaMap.type3.size != 0 && !drive.device.SecuredDriveName.empty();
}

Outcome<Done> unlock(const DriveServices& services, DriveRecord& drive, std::string_view password) {
    if (drive.device.DriveName.empty()) return Failure::NoDrive;
    const DriveSessionLock lock(services, drive.device);
    if (lock.inUse()) return Failure::DriveInUse;
    if (!refreshAreaMap(services, drive.device, drive.areaMap) || drive.areaMap.allocationUnit == 0) {
        return DriveFailure::device(kStepReadAreas);
    }
    // A setup stopped half-way: the unit behind the Protected Area is not the
    // area the table gives, and the old password must not open it.
    if (checkAreaLayout(services, drive.device, drive.areaMap) == LayoutCheck::Disagrees) return Failure::NeedsSetup;
    if (drive.areaMap.type3.size == 0) return Failure::NoProtectedArea;
    if (drive.security.areaState == kAreaUnlocked) return Done{};
    if (drive.readout.answered && drive.security.passwordLength == 0) return Failure::NoPassword;

    // Another program of the user may have counted failures for this drive meanwhile.
    const std::uint8_t attempts = attemptsSoFar(services, drive);
    if (password.empty()) return failedAttempt(services, drive);  // the block is not read
    if (attempts >= kMaxLoginAttempts) return passwordRefused(services, drive.device, Failure::AttemptsExhausted);

    std::unique_ptr<DriveSession> session = DriveSession::open(services, drive.device);
    if (!session) return DriveFailure::device(kStepOpen);
    session->openHandshake();
    const std::optional<bool> matches = passwordMatches(services, drive, *session, password);
    if (!matches) {  // a block that could not be read is no wrong password: nothing is counted
        DriveFailure failure = session->failure(kStepReadSecurityBlock);
        session->closeHandshake();
        return failure;
    }
    if (!*matches) {
        session.reset();  // closed without the closing handshake
        return failedAttempt(services, drive);
    }
    const bool unlocked = unlockAfterMatch(drive, *session);
    clearAttempts(services, drive);
    markSaveInterrupted(services, drive.device, false);  // the password in force is known now
    DriveFailure refused = session->failure(kStepUnlock);
    session->closeHandshake();
    if (!unlocked) return refused;
    return Done{};
}

std::string hint(const DriveRecord& drive) { return utf16leToUtf8(drive.security.hintDisplay); }

}  // namespace qv
