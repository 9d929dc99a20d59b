#pragma once
// The Status page's lines for a drive's status record, in the current
// language, and the names the window gives the two areas.
#include <cstdint>
#include <optional>
#include <string>

#include "app/AppServices.h"
#include "operations/DriveStatus.h"

namespace qv {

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
