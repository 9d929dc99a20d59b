#pragma once
// What the Status page tells of the selected drive, as a record: the page
// draws it, the command line prints it. Every value the drive did not give is
// "unknown" (nullopt, AreaAccess::Unknown).
#include <cstdint>
#include <optional>
#include <string>

#include "app/AppServices.h"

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

// The Status page's lines for a status record, in the current language, and
// the names the window gives the two areas beside their sizes.
struct StatusText {
    std::string capacityLine;   // "Device Capacity in total: 3840 MB"
    std::string protectedName;  // "Protected Area"
    std::string protectedSize;  // "1920 MB" or "N/A"
    std::string freeName;       // "Free Area"
    std::string freeSize;
    std::string passwordLine;  // "Password Status : Set"
    std::string areaLine;      // "Protected Area Status : Locked"
    std::string noticeLine;    // why the drive must be divided again; empty for a healthy drive
};

StatusText statusText(const DriveStatus& status, const TextTable& texts);

// The names the window gives the two areas and the password hint, in the current language.
struct AreaNames {
    std::string protectedArea;  // "Protected Area"
    std::string freeArea;       // "Free Area"
    std::string passwordHint;   // "Password Hint"
};

AreaNames areaNames(const TextTable& texts);

}  // namespace qv
