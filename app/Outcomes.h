#pragma once
// What each workflow of the main window ended with, besides the messages it
// showed. A front end picks its own reaction from these (the command line its
// exit codes and JSON results); none of them reads a caption or a message back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "operations/Format.h"
#include "operations/Locking.h"  // LockAllMode, DriveLock and LockAllOutcome of LockAllListedDrives

namespace qv {

// How a page entry ended: setTSLogin, setTSPartition, setTSFormat,
// setTSChangePassword and the buttons that lead to them.
enum class PageEntry : std::uint8_t {
    Shown,              // the page is up
    NotOffered,         // the page does not apply to this drive now (its menu entry is off, the drive has no
                        // Protected Area unit, no password to type, or the area is open already)
    NoDrive,            // no usable drive is selected
    DeviceError,        // the drive did not open or gave no allocation unit
    AttemptsExhausted,  // three wrong passwords were counted: told, and the Status page is up
    DriveInUse,         // another program kept the drive for the whole wait: told
    NeedsSetup,         // the area table and the drive's units disagree (a setup stopped half-way): told, the
                        // Status page is up
};

// LabelLoginClick.
enum class LoginOutcome : std::uint8_t {
    Unlocked,           // the password matched and the Protected Area is open
    WrongPassword,      // told; the Login page stays, the attempt is counted
    AttemptsExhausted,  // the third wrong password: told, and the Status page is up
    DeviceError,        // the drive did not open, gave no allocation unit or refused the unlock
    NoDrive,            // no usable drive is selected
    DriveInUse,         // another program kept the drive for the whole wait: told
    NeedsSetup,         // the area table and the drive's units disagree: told, nothing opened, nothing counted
};

// LabelStatusLockUnlockClick: the area is locked after a question, or the
// page that opens it is shown.
enum class LockOutcome : std::uint8_t {
    Locked,             // the Protected Area was open and is locked now
    Cancelled,          // the question was answered Cancel; nothing changed
    DeviceError,        // the drive did not open or refused the lock (the area stays open), or the Login page
                        // found it not answering
    NoDrive,            // no usable drive is selected
    NotOffered,         // the drive has no area layout or no Protected Area: the click does nothing
    LoginShown,         // the area is closed and a password is set: the Login page is up
    SetPasswordShown,   // the area is closed and no password is set: the Change Password page, set mode
    AttemptsExhausted,  // the Login page refused: three wrong passwords were counted (told)
    DriveInUse,         // another program kept the drive for the whole wait: told
    VolumeInUse,        // the Protected Area is mounted or held open: told the in-use text, left open
    NeedsSetup,         // the Login page refused: the area table and the drive's units disagree (told)
};

// LabelSetPasswordClick.
enum class PasswordOutcome : std::uint8_t {
    Changed,            // the new password and hint are stored and the Protected Area is open
    ChangedNotOpened,   // the new password and hint are stored, but the drive did not open the Protected Area
                        // (refused the unlock, or its state could not be read back): told, the record keeps the
                        // state the drive reported
    WrongPassword,      // the old password did not match: told, the page stays, the attempt is counted
    AttemptsExhausted,  // the third wrong old password: told, and the Status page is up
    EntryRefused,       // an empty new password, a differing confirmation, an empty hint or a character the
                        // stored form cannot hold: told which; the page stays
    Cancelled,          // the long-hint question was answered Cancel; nothing written
    SetupNeeded,        // the drive has no Protected Area yet: the Setup Area page is up
    DeviceError,        // the drive did not open, a read failed, or a write was refused or did not read back
                        // (told, except when it did not open)
    NoDrive,            // no usable drive is selected (told)
    DriveInUse,         // another program kept the drive for the whole wait: told, nothing written
    NeedsSetup,         // the area table and the drive's units disagree (a setup stopped half-way): told, the
                        // old password is not checked and nothing is written (unlike SetupNeeded, the drive has
                        // an area table, only not the one its units follow)
};

// LabelSetupClick.
enum class SetupOutcome : std::uint8_t {
    Done,                      // divided anew with a Protected Area, both areas formatted, no password
    DoneWithoutProtectedArea,  // the same, the whole user space a Free Area
    Failed,                    // the run stopped (told "Device error!!", or nothing when it could not begin)
    InUse,                     // a unit of the drive is held open elsewhere: told, nothing written
    Cancelled,                 // the question was answered Cancel; nothing written
    NotReady,                  // Setup is not enabled (the knob has not moved) or no drive is selected
    DeviceError,               // the drive did not open, or gave no allocation unit or user space
    TooSmall,                  // the user space cannot keep the smallest Free Area: told, nothing written
    DriveInUse,                // another program kept the drive for the whole wait: told, nothing written
};

// One area of a Format Disk run: AreaFormat (operations/Format.h); an area
// that OpenFailed or Failed was told "Device error!!", one InUse the in-use
// text, one of the WrongSize that the drive needs setup.

// How a Format Disk run ended as a whole.
enum class FormatEnd : std::uint8_t {
    Done,         // every area that could be formatted was (told)
    Failed,       // an area's unit did not open or did not format
    InUse,        // an area's unit is held open elsewhere
    Cancelled,    // the question was answered Cancel; nothing written
    NoDrive,      // no usable drive is selected
    DeviceError,  // the drive did not open or gave no allocation unit
    DriveInUse,   // another program kept the drive for the whole wait: told, nothing written
    NeedsSetup,   // the area table and the drive's units disagree: told, nothing written
};

// LabelFormatClick: the run as a whole and each area.
struct FormatOutcome {
    FormatEnd end = FormatEnd::NoDrive;
    AreaFormat protectedArea = AreaFormat::NotReached;
    AreaFormat freeArea = AreaFormat::NotReached;
    bool programFilePlaced = false;  // the program file was copied onto the new Free Area
};

}  // namespace qv
