// Locking: the Status page's lock/unlock button, "Lock && Exit", the close of
// the window and the end of the session.
#include <algorithm>
#include <array>

#include "app/TFm_Main.h"
#include "device/VendorCommands.h"
#include "operations/AreaUnmount.h"
#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"
#include "operations/Locking.h"

namespace qv {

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
    // The area's file system leaves the desktop first; one that programs hold stays open, and they are named.
    if (services_.mounter != nullptr) {
        const AreaUnmountOutcome unmounted = unmountAreaBeforeLock(*services_.mounter, drive.device.SecuredDriveName);
        if (unmounted.result == AreaUnmount::Busy) {
            std::string told = text(msg::KLVS62);
            if (!unmounted.holders.empty()) told += "\n" + holderList(unmounted.holders);
            prompter_.ask(told, text(msg::KLVUI01), Buttons::Ok);
            return LockOutcome::VolumeInUse;
        }
        if (unmounted.result == AreaUnmount::Refused) {
            showMessage(msg::KLVS31);
            return LockOutcome::DeviceError;
        }
    }
    const Outcome<Done> locked = lock(services_, drive);
    if (locked) {
        setTSStatus();
        return LockOutcome::Locked;
    }
    switch (locked.kind()) {
        case Failure::DriveInUse: driveInUse(); return LockOutcome::DriveInUse;
        case Failure::VolumeInUse: showMessage(msg::KLVUI0C); return LockOutcome::VolumeInUse;
        default: break;
    }
    if (locked.failure().step == kStepLock) {  // the drive refused the lock
        showMessage(msg::KLVS31);
        setTSStatus();
    }
    return LockOutcome::DeviceError;
}

LockAllOutcome TFm_Main::LockAllListedDrives(LockAllMode mode) {
    std::vector<DriveRecord*> listed;
    const int items = std::min(view_.deviceCount(), static_cast<int>(kDeviceSlots));
    for (int item = 0; item < items; ++item) {
        if (const std::optional<std::size_t> slot = drives_.slotOfItem(item)) listed.push_back(&drives_[*slot]);
    }
    // Each open area's file system leaves the desktop first, where the system
    // mounted it; at a session end the lock then goes on whatever the unmount said.
    if (services_.mounter != nullptr) {
        for (DriveRecord* drive : listed) unmountAreaBeforeLock(*services_.mounter, drive->device.SecuredDriveName);
    }
    const LockAllOutcome outcome = lockAll(services_, listed, mode);
    for (DriveLock drive : outcome.drives) {
        if (drive == DriveLock::InUse) driveInUse();
    }
    if (outcome.count(DriveLock::VolumeInUse) != 0) showMessage(msg::KLVUI0C);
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
