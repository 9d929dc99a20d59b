/*
 * Closes Protected Areas, on one drive or on a whole list. Both paths hold the drive's session
 * lock, open a session and send the state change between the opening and closing handshakes. The
 * single-drive path returns at the first obstacle, while the list path notes a result for that
 * drive and goes on to the next.
 */
#include "operations/Locking.h"

#include <memory>

#include "device/VendorCommands.h"
#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"

namespace qv {

namespace {

// PrepareStateChange then SetAreaState inside an open session; true when the drive took the new state.
bool changeAreaState(DriveSession& session, SecurityRecord& record, std::uint8_t newState) {
    CommandContext& ctx = session.context();
    // Must come first: the 12 bytes handed to SetAreaState are read from the buffer passed here.
    PrepareStateChange(ctx, session.device(), record.responseBuffer);
    return SetAreaState(ctx, std::span<const std::uint8_t, 12>(record.responseBuffer.data(), 12), session.commandSet(),
                        newState);
}

}  // namespace

Outcome<Done> lock(const DriveServices& services, DriveRecord& drive) {
    if (drive.device.DriveName.empty()) return Failure::NoDrive;
    // Declared before the session, so it is destroyed after it and the drive stays held until the
    // session is gone.
    const DriveSessionLock held(services, drive.device);
    if (held.inUse()) return Failure::DriveInUse;
    if (volumeInUse(services, drive.device.SecuredDriveName)) return Failure::VolumeInUse;
    std::unique_ptr<DriveSession> session = DriveSession::open(services, drive.device);
    if (!session) return DriveFailure::device(kStepOpen);
    SecurityRecord& record = drive.security;
    session->openHandshake();
    const bool locked = changeAreaState(*session, record, kAreaLocked);
    // Taken before the closing handshake, so that it tells of the lock command and not of what
    // follows.
    DriveFailure refused = session->failure(kStepLock);
    if (locked) {
        record.areaState = kAreaLocked;
        drive.readout.statusByte = 0;
    }
    session->closeHandshake();
    if (!locked) return refused;
    return Done{};
}

LockAllOutcome lockAll(const DriveServices& services, std::span<DriveRecord* const> drives, LockAllMode mode) {
    LockAllOutcome outcome;
    // Each pass adds exactly one entry, on the early exits too, so the result at index i belongs
    // to the drive at index i.
    for (DriveRecord* entry : drives) {
        DriveRecord& drive = *entry;
        const DriveSessionLock held(services, drive.device);
        if (held.inUse()) {  // another program kept it: its Protected Area may stay open
            outcome.drives.push_back(DriveLock::InUse);
            continue;
        }
        // At a session end, an area not recorded as unlocked matches neither branch: nothing is
        // flushed, yet the lock is still sent.
        if (mode == LockAllMode::SessionEnd && drive.security.areaState == kAreaUnlocked) {
            // What is written now still reaches the medium before the area closes.
            flushVolume(services, drive.device.SecuredDriveName);
        } else if (mode == LockAllMode::Command && volumeInUse(services, drive.device.SecuredDriveName)) {
            outcome.drives.push_back(DriveLock::VolumeInUse);
            continue;
        }
        std::unique_ptr<DriveSession> session = DriveSession::open(services, drive.device);
        if (!session) {
            outcome.drives.push_back(DriveLock::NotOpened);
            continue;
        }
        session->openHandshake();
        const bool locked = changeAreaState(*session, drive.security, kAreaLocked);
        const bool noArea = drive.device.SecuredDriveName.empty();
        // A refusal outranks a missing area: a drive without a secured name counts as
        // NoProtectedArea only when it accepted the command.
        outcome.drives.push_back(!locked  ? DriveLock::Refused
                                 : noArea ? DriveLock::NoProtectedArea
                                          : DriveLock::Locked);
        session->closeHandshake();
    }
    return outcome;
}

}  // namespace qv
