#pragma once
// What the Status page tells of a drive, as a record: the window draws it, the
// command line prints it. Every value the drive did not give is "unknown"
// (nullopt, AreaAccess::Unknown).
#include <cstdint>
#include <optional>

namespace qv {

// The states of the Status page.
enum class StatusState : std::uint8_t {
    NoDrive,          // no drive is selected
    DriveInUse,       // another program kept the drive for the whole wait: nothing was read
    NotAnswering,     // the drive did not open, or gave no allocation unit
    NoProtectedUnit,  // the drive shows no Protected Area unit
    NeedsSetup,       // the area table and the controller's units disagree (a setup stopped half-way): only Setup
    LockOffered,      // a password is set and the Protected Area is open: the button locks
    UnlockOffered,    // any other case with a Protected Area unit: the button unlocks (or sets a password)
};

enum class AreaAccess : std::uint8_t {
    Unknown,  // the drive did not tell
    Absent,   // no Protected Area unit
    Locked,
    Unlocked,
};

struct DriveStatus {
    StatusState state = StatusState::NoDrive;
    // Sectors; nullopt where the drive did not tell.
    std::optional<std::uint32_t> capacitySectors;  // the user space: both areas
    std::optional<std::uint32_t> protectedSectors;
    std::optional<std::uint32_t> freeSectors;
    std::optional<bool> passwordSet;
    AreaAccess protectedArea = AreaAccess::Unknown;
};

}  // namespace qv
