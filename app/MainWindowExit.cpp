// Locking: the Status page's lock/unlock button, "Lock && Exit", the close of
// the window and the end of the session.
#include <algorithm>
#include <array>

#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"
#include "app/TFm_Main.h"
#include "device/VendorCommands.h"

namespace qv {

namespace {

// PrepareStateChange then SetAreaState inside an open session; true when the drive took the new state.
bool changeAreaState(DriveSession& session, SecurityRecord& record, std::uint8_t newState) {
    CommandContext& ctx = session.context();
    PrepareStateChange(ctx, session.device(), record.responseBuffer);
    return SetAreaState(ctx, std::span<const std::uint8_t, 12>(record.responseBuffer.data(), 12), session.commandSet(),
                        newState);
}

}  // namespace

LockOutcome TFm_Main::LabelStatusLockUnlockClick() {
    DriveRecord* drive = selectedDrive();
    if (drive == nullptr) return LockOutcome::NoDrive;
    const AreaMap& map = drive->areaMap;
    if (map.allocationUnit == 0 || map.type5.start == 0 || map.type3.size == 0 ||
        drive->device.SecuredDriveName.empty()) {
        return LockOutcome::NotOffered;
    }
    const SecurityRecord& record = drive->security;
    if (record.areaState == kAreaUnlocked) {
        if (showMessage(msg::KLVS42, Buttons::OkCancel) != Answer::Ok) return LockOutcome::Cancelled;
        return lockDrive(*drive);
    }
    if (record.passwordLength == 0) {
        setTSChangePassword(false, false);
        return LockOutcome::SetPasswordShown;
    }
    switch (setTSLogin(true)) {
        case PageEntry::Shown: return LockOutcome::LoginShown;
        case PageEntry::AttemptsExhausted: return LockOutcome::AttemptsExhausted;
        case PageEntry::NoDrive: return LockOutcome::NoDrive;
        case PageEntry::NotOffered: return LockOutcome::NotOffered;
        case PageEntry::DriveInUse: return LockOutcome::DriveInUse;
        case PageEntry::NeedsSetup: return LockOutcome::NeedsSetup;
        case PageEntry::DeviceError: break;
    }
    return LockOutcome::DeviceError;
}

// Locks the selected drive's Protected Area and shows the Status page. When
// the volume does not open nothing changes and nothing is shown; when another
// program keeps the drive, the user is told.
LockOutcome TFm_Main::lockDrive(DriveRecord& drive) {
    const DriveSessionLock lock(services_, drive.device);
    if (lock.inUse()) {
        driveInUse();
        return LockOutcome::DriveInUse;
    }
    // Locking pulls the file system from under whoever has it open.
    if (volumeInUse(services_, drive.device.SecuredDriveName)) {
        showMessage(msg::KLVUI0C);
        return LockOutcome::VolumeInUse;
    }
    std::unique_ptr<DriveSession> session = DriveSession::open(services_, drive.device);
    if (!session) return LockOutcome::DeviceError;
    SecurityRecord& record = drive.security;
    session->openHandshake();
    const bool locked = changeAreaState(*session, record, kAreaLocked);
    if (locked) {
        record.areaState = kAreaLocked;
        drive.readout.statusByte = 0;
    }
    session->closeHandshake();
    session.reset();
    if (!locked) showMessage(msg::KLVS31);
    setTSStatus();
    return locked ? LockOutcome::Locked : LockOutcome::DeviceError;
}

LockAllOutcome TFm_Main::LockAllListedDrives(LockAllMode mode) {
    LockAllOutcome outcome;
    bool inUseTold = false;
    const int items = std::min(view_.deviceCount(), static_cast<int>(kDeviceSlots));
    for (int item = 0; item < items; ++item) {
        const std::optional<std::size_t> slot = drives_.slotOfItem(item);
        if (!slot) continue;
        DriveRecord& drive = drives_[*slot];
        const DriveSessionLock lock(services_, drive.device);
        if (lock.inUse()) {  // another program kept it: its Protected Area may stay open
            driveInUse();
            outcome.drives.push_back(DriveLock::InUse);
            continue;
        }
        if (mode == LockAllMode::SessionEnd && drive.security.areaState == kAreaUnlocked) {
            // What is written now still reaches the medium before the area closes.
            flushVolume(services_, drive.device.SecuredDriveName);
        } else if (mode == LockAllMode::Command && volumeInUse(services_, drive.device.SecuredDriveName)) {
            if (!inUseTold) showMessage(msg::KLVUI0C);
            inUseTold = true;
            outcome.drives.push_back(DriveLock::VolumeInUse);
            continue;
        }
        std::unique_ptr<DriveSession> session = DriveSession::open(services_, drive.device);
        if (!session) {
            outcome.drives.push_back(DriveLock::NotOpened);
            continue;
        }
        session->openHandshake();
        const bool locked = changeAreaState(*session, drive.security, kAreaLocked);
        const bool noArea = drive.device.SecuredDriveName.empty();
        outcome.drives.push_back(!locked  ? DriveLock::Refused
                                 : noArea ? DriveLock::NoProtectedArea
                                          : DriveLock::Locked);
        session->closeHandshake();
    }
    return outcome;
}

void TFm_Main::PMExitClick() {
    exitRequested_ = true;
    services_.shell.requestClose();
}

bool TFm_Main::FormCloseQuery() {
    if (!exitRequested_) {
        services_.shell.hideWindow();
        return false;
    }
    const int items = std::min(view_.deviceCount(), static_cast<int>(kDeviceSlots));
    for (int item = 0; item < items; ++item) {
        const std::optional<std::size_t> slot = drives_.slotOfItem(item);
        if (!slot) continue;
        const DriveRecord& drive = drives_[*slot];
        if (drive.device.DriveName.empty() || drive.device.SecuredDriveName.empty()) continue;
        if (drive.security.areaState != kAreaUnlocked) continue;
        return showMessage(msg::KLVS43, Buttons::OkCancel) == Answer::Ok;
    }
    return true;
}

void TFm_Main::tellRefusedLocks(const LockAllOutcome& outcome) {
    if (outcome.count(DriveLock::Refused) > 0) showMessage(msg::KLVS31);
}

void TFm_Main::FormClose() {
    removeTrayIcon();
    tellRefusedLocks(LockAllListedDrives(LockAllMode::SessionEnd));
}

bool TFm_Main::closeWindow() {
    if (!FormCloseQuery()) return false;
    FormClose();
    return true;
}

LockAllOutcome TFm_Main::PrepareForSleep() {
    const DriveLocks::RefreshScope noWaiting(services_.driveLocks);
    return LockAllListedDrives(LockAllMode::SessionEnd);
}

void TFm_Main::ResumeFromSleep() {
    currentShowName_.clear();  // the selected drive is read again, not taken from memory
    USBDeviceChange();
}

bool TFm_Main::QueryendSession() {
    // Nothing can be asked now and nothing waited for: a drive another
    // program holds is that program's to close. Every other drive gets its lock.
    const DriveLocks::RefreshScope noWaiting(services_.driveLocks);
    LockAllListedDrives(LockAllMode::SessionEnd);
    exitRequested_ = true;
    services_.shell.terminate();
    return true;
}

}  // namespace qv
