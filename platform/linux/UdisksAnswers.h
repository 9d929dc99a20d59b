#pragma once
// What the udisks2 service's answers mean to the program, kept apart from the
// D-Bus connection so that each case can be tried without a bus: the kind of
// a D-Bus error, and whether mounts go through the service at all.
#include <string>
#include <string_view>

#include "platform/VolumeMounter.h"

namespace qv::linuxblk {

inline constexpr const char* kUdisksService = "org.freedesktop.UDisks2";

// The kind of failure a D-Bus error name (and, for services that name every
// failure alike, its message) stands for.
MountError udisksErrorKind(std::string_view errorName, std::string_view message);

// What the program found when it looked for the service.
struct MountServiceProbe {
    int busError = 0;              // errno of opening the system bus; 0 when it opened
    std::string serviceErrorName;  // the D-Bus error of asking the service its version; empty when it answered
    std::string serviceErrorText;  // that error's message
    std::string version;           // the service's version when it answered
};

struct MountServiceChoice {
    bool useService = false;
    std::string mechanism;  // what -v tells: how mounts are made, or why the program makes none
};

// Mounts go through udisks2 when the bus opened and the service answered;
// otherwise the program leaves mounting to the system, as before, and says why.
MountServiceChoice chooseMountService(const MountServiceProbe& probe);

}  // namespace qv::linuxblk
