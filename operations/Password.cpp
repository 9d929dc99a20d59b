#include "operations/Password.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "device/VendorCommands.h"
#include "operations/AttemptCount.h"
#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"
#include "operations/InterruptedSave.h"
#include "operations/Login.h"
#include "operations/TypedText.h"
#include "security/PasswordMatch.h"
#include "security/SecurityBlockCodec.h"
#include "security/SecurityStore.h"
#include "util/Secret.h"

namespace qv {

namespace {

constexpr std::size_t kHintCopiedBytes = 60;  // of the hint buffer, into the live record
constexpr std::size_t kAreaStateCopy = 32;
constexpr std::size_t kResponseBytes = 12;
constexpr std::uint8_t kMaxTagValue = 254;

std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The typed text in the stored form, in a zero-filled 32-byte buffer; false
// when it has no stored form or does not fit.
bool storedPassword(const PasswordEncoder& encoder, std::string_view typed, SecretBytes<kPasswordFieldBytes>& out,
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
bool typedMatches(const PasswordEncoder& encoder, std::string_view typed, const SecurityRecord& record) {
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

bool writeTaggedRecord(const Config& config, DriveSession& session) {
    std::array<std::uint8_t, kAreaTableBytes> sector{};
    ReadAreaTableSector(session.context(), sector, sector.size(), session.commandSet());
    if (!std::equal(config.vendorSignature.begin(), config.vendorSignature.end(), sector.begin())) return false;
    const std::size_t position = FindTaggedRecord(sector);
    // A record that would run past the sector's end is not written at all.
    if (!PlaceTaggedRecord(sector, position, TaggedRecord::withValues(drawTagValues()), config.tagConstant)) {
        return false;
    }
    return WriteAreaTableSector(session.context(), sector, session.commandSet());
}

// The block as written (and read back) decodes to a password of that length and the hint's length.
bool decodesAs(const Config& config, const SecurityRecord& written, std::size_t passwordLength) {
    SecurityRecord readBack;
    readBack.securityBlock = written.securityBlock;  // the block the slot read back as
    DecodeSecurityBlock(readBack, config.aesKey.span());
    const ForgetPasswordAtEnd forget(readBack);
    return readBack.passwordLength == passwordLength && readBack.hintLength == written.hintLength;
}

// Opens the Protected Area after a save unless the drive reports it open;
// the state the drive reports afterwards, nullopt when it could not be read.
std::optional<std::uint8_t> openAfterSave(DriveSession& session, SecurityRecord& live) {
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

class Save {
public:
    Save(const DriveServices& services, DriveRecord& drive, DriveSession& session, const PasswordEntry& entry)
        : services_(services), drive_(drive), session_(session), entry_(entry) {}

    Outcome<PasswordSaved> run(bool changing) {
        SecurityRecord scratch;
        scratch.clear();
        const BlockSearch search =
            searchSecurityBlock(session_.context(), kSecurityBlockTag, scratch.securityBlock, session_.commandSet());
        // A block that could not be read is a device error, never a wrong old password or no password.
        if (!search.read) return session_.failure(kStepReadSecurityBlock);
        scratch.slotIndex = search.slot;
        DecodeSecurityBlock(scratch, services_.config.aesKey.span());
        const bool storedPasswordSet = scratch.passwordLength != 0 && scratch.password[0] != 0;
        {
            const ForgetPasswordAtEnd forget(scratch);
            if (changing) {
                if (const std::optional<DriveFailure> stop = checkOldPassword(scratch)) return *stop;
            } else if (storedPasswordSet) {
                return DriveFailure::refused(EntryProblem::PasswordSet);
            }
        }
        if (entry_.newPassword.empty()) return DriveFailure::refused(EntryProblem::EmptyPassword);
        if (const EntryProblem problem = typedPasswordProblem(entry_.newPassword); problem != EntryProblem::None) {
            return DriveFailure::refused(problem);
        }
        if (!constantTimeEqual(bytesOf(entry_.confirmation), bytesOf(entry_.newPassword))) {
            return DriveFailure::refused(EntryProblem::ConfirmationDiffers);
        }
        if (!storedPasswordSet && drive_.device.SecuredDriveName.empty()) return Failure::NoProtectedArea;

        std::u16string hint = toUtf16(entry_.hint);
        if (hint.empty()) return DriveFailure::refused(EntryProblem::EmptyHint);
        if (hint.size() > kMaxTypedCharacters) {
            if (!entry_.cutLongHint) return DriveFailure::refused(EntryProblem::HintTooLong);
            hint = firstUnits(hint, kMaxTypedCharacters);
        }
        return write(scratch, hint);
    }

private:
    std::optional<DriveFailure> checkOldPassword(const SecurityRecord& stored) {
        // The login of another program of the user may have used the last attempts since the page came up.
        if (attemptsSoFar(services_, drive_) >= kMaxLoginAttempts) {
            return passwordRefused(services_, drive_.device, Failure::AttemptsExhausted);
        }
        if (typedMatches(services_.passwordEncoder, entry_.oldPassword, stored)) return std::nullopt;
        return failedAttempt(services_, drive_);
    }

    Outcome<PasswordSaved> write(SecurityRecord& scratch, const std::u16string& hint) {
        SecretBytes<kPasswordFieldBytes> password;
        std::size_t passwordLength = 0;
        if (!storedPassword(services_.passwordEncoder, entry_.newPassword, password, passwordLength) ||
            passwordLength == 0) {
            return DriveFailure::refused(EntryProblem::Unstorable);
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
        const bool encoded = EncodeSecurityBlock(scratch, services_.config.aesKey.span(),
                                                 static_cast<std::uint64_t>(services_.clock.unixSeconds()));
        scratch.forgetPassword();  // the block holds it now, encrypted
        if (!encoded) return DriveFailure::device(kStepWriteSecurityBlock);
        // Both records are written or neither: without one of the eight slots the save stops here.
        if (scratch.slotIndex >= kSecuritySlotCount) return DriveFailure::device(kStepWriteSecurityBlock);
        if (!writeTaggedRecord(services_.config, session_)) return session_.failure(kStepWriteTaggedRecord);
        if (writeSecurityRecord(session_.context(), scratch, session_.commandSet()) != BlockWriteStatus::Written ||
            !decodesAs(services_.config, scratch, passwordLength)) {
            // Gone while the block was sent or read back: the drive may have kept it.
            DriveFailure failure = session_.failure(kStepWriteSecurityBlock);
            if (driveGone(services_, drive_.device)) failure.kind = Failure::DriveGone;
            // The drive may have kept the new record: which password is in force is not known.
            if (failure.kind == Failure::DriveGone) markSaveInterrupted(services_, drive_.device, true);
            return failure;
        }

        SecurityRecord& live = drive_.security;
        const std::optional<std::uint8_t> opened = openAfterSave(session_, live);
        live.areaState = opened.value_or(kAreaLocked);
        if (!opened) drive_.readout.answered = false;  // the state is not known
        clearAttempts(services_, drive_);
        markSaveInterrupted(services_, drive_.device, false);  // saved in full and read back
        live.hint.fill(0);
        live.hintDisplay.fill(0);
        std::copy_n(hintBytes.begin(), kHintCopiedBytes, live.hint.begin());
        std::copy_n(hintBytes.begin(), kHintCopiedBytes, live.hintDisplay.begin());
        live.securityBlock = scratch.securityBlock;  // the block now on the drive, for the old-password check
        live.passwordLength = scratch.passwordLength;
        live.hintLength = scratch.hintLength;
        return PasswordSaved{opened && *opened != kAreaLocked};
    }

    const DriveServices& services_;
    DriveRecord& drive_;
    DriveSession& session_;
    const PasswordEntry& entry_;
};

Outcome<PasswordSaved> save(const DriveServices& services, DriveRecord& drive, const PasswordEntry& entry,
                            bool changing) {
    if (drive.device.DriveName.empty()) return Failure::NoDrive;
    const DriveSessionLock lock(services, drive.device);
    if (lock.inUse()) return Failure::DriveInUse;
    AreaMap& map = drive.areaMap;
    if (!refreshAreaMap(services, drive.device, map) || map.allocationUnit == 0) {
        return DriveFailure::device(kStepReadAreas);
    }
    // A setup stopped half-way: no password is checked or written until Setup divides the drive again.
    if (checkAreaLayout(services, drive.device, map) == LayoutCheck::Disagrees) return Failure::NeedsSetup;
    std::unique_ptr<DriveSession> session = DriveSession::open(services, drive.device);
    if (!session) return DriveFailure::device(kStepOpen);
    session->openHandshake();
    Outcome<PasswordSaved> outcome = Save(services, drive, *session, entry).run(changing);
    session->closeHandshake();
    return outcome;
}

}  // namespace

EntryProblem typedPasswordProblem(std::string_view typed) {
    for (const char c : typed) {
        if (c < ' ' || c > '~') return EntryProblem::Unstorable;
    }
    return typed.size() > kMaxTypedCharacters ? EntryProblem::TooLong : EntryProblem::None;
}

bool matchesRecordedPassword(const DriveServices& services, const DriveRecord& drive, std::string_view typed) {
    SecurityRecord stored;
    stored.securityBlock = drive.security.securityBlock;
    DecodeSecurityBlock(stored, services.config.aesKey.span());
    const ForgetPasswordAtEnd forget(stored);
    return typedMatches(services.passwordEncoder, typed, stored);
}

Outcome<PasswordSaved> setPassword(const DriveServices& services, DriveRecord& drive, const PasswordEntry& entry) {
    return save(services, drive, entry, false);
}

Outcome<PasswordSaved> changePassword(const DriveServices& services, DriveRecord& drive, const PasswordEntry& entry) {
    return save(services, drive, entry, true);
}

}  // namespace qv
