/*
 * Turns a selected drive's record into what the Status page shows. The area map is read afresh
 * under the session lock, while the password and area state come from the last readDrive().
 * shownStatusOf() then maps a failure to a state the page can display.
 */
#include "operations/Status.h"

#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"
#include "operations/StatusSizes.h"

namespace qv {

Outcome<DriveStatus> status(const DriveServices& services, DriveRecord& drive) {
    if (drive.device.DriveName.empty()) return Failure::NoDrive;
    const DriveSessionLock lock(services, drive.device);
    if (lock.inUse()) return Failure::DriveInUse;
    // A password or area state the selection could not read is not told as one.
    if (!refreshAreaMap(services, drive.device, drive.areaMap) || drive.areaMap.allocationUnit == 0 ||
        !drive.readout.answered) {
        return DriveFailure::device(kStepReadAreas);
    }
    // The sizes the table gives are not the drive's: none is told.
    if (checkAreaLayout(services, drive.device, drive.areaMap) == LayoutCheck::Disagrees) return Failure::NeedsSetup;

    DriveStatus status;
    const AreaMap& map = drive.areaMap;
    // A start of 0 leaves the sizes unset. With type5.start 2048000 and a type3 area of 512000
    // sectors not starting at 0, the free size is 1536000.
    if (map.type5.start != 0) {
        const StatusSizes sizes = computeStatusSizes(map.type5.start, map.type3.start, map.type3.size);
        status.capacitySectors = sizes.capacitySectors;
        status.protectedSectors = sizes.protectedSectors;
        status.freeSectors = sizes.freeSectors;
    }
    // Returns after the sizes are filled in, so a drive without a secured unit still shows them.
    if (drive.device.SecuredDriveName.empty()) {
        status.state = StatusState::NoProtectedUnit;
        status.passwordSet = false;
        status.protectedArea = AreaAccess::Absent;
        return status;
    }
    const bool hasPassword = drive.security.passwordLength != 0;
    const bool open = drive.security.areaState != 0;
    status.passwordSet = hasPassword;
    status.protectedArea = open ? AreaAccess::Unlocked : AreaAccess::Locked;
    // LockOffered needs both a password and a non-zero area state; the other combinations give
    // UnlockOffered.
    status.state = hasPassword && open ? StatusState::LockOffered : StatusState::UnlockOffered;
    return status;
}

DriveStatus shownStatusOf(const Outcome<DriveStatus>& outcome) {
    if (outcome) return outcome.value();
    DriveStatus shown;
    switch (outcome.kind()) {
        case Failure::NoDrive: shown.state = StatusState::NoDrive; break;
        case Failure::DriveInUse: shown.state = StatusState::DriveInUse; break;
        case Failure::NeedsSetup: shown.state = StatusState::NeedsSetup; break;
        // Device errors land here, as does any other kind without a case of its own.
        default: shown.state = StatusState::NotAnswering; break;
    }
    return shown;
}

}  // namespace qv
