#pragma once
// Closing a drive's Protected Area, and closing it on every listed drive.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "operations/DriveFailure.h"
#include "operations/DriveServices.h"
#include "operations/DriveTable.h"

namespace qv {

inline constexpr const char* kStepLock = "lock the Protected Area";

// Locks the Protected Area. Holds the drive's session lock; refuses while the
// area's unit is mounted or held open (VolumeInUse), since locking pulls the
// file system from under its users; a drive whose volume does not open is a
// device error. The record takes the locked state when the drive accepts it.
Outcome<Done> lock(const DriveServices& services, DriveRecord& drive);

// Why every listed drive is locked.
enum class LockAllMode : std::uint8_t {
    SessionEnd,  // the program or the session ends: every open area is flushed and locked
    Command,     // the user asked: an area in use is left open
};

// What became of one drive of lockAll.
enum class DriveLock : std::uint8_t {
    Locked,           // the drive took the lock
    Refused,          // the drive refused it
    NotOpened,        // its volume did not open: skipped
    InUse,            // another program kept the drive for the whole wait: skipped
    VolumeInUse,      // its Protected Area is mounted or held open, outside a session end: left open
    NoProtectedArea,  // the drive has no Protected Area: nothing to lock (the command is still sent)
};

// One entry per drive, in the order given.
struct LockAllOutcome {
    std::vector<DriveLock> drives;
    std::size_t count(DriveLock kind) const {
        std::size_t n = 0;
        for (DriveLock d : drives) n += d == kind ? 1 : 0;
        return n;
    }
};

// Locks each drive, whatever its state; asks nothing. At a session end every
// open area is flushed first and locked, in use or not.
LockAllOutcome lockAll(const DriveServices& services, std::span<DriveRecord* const> drives, LockAllMode mode);

}  // namespace qv
