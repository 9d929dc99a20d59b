#pragma once
// Powering a USB drive off. udisks does it when it is installed (and refuses
// while a unit is in use); otherwise the units are checked for mounts and
// other users, flushed, and the USB device is removed through sysfs.
#include <cstdint>
#include <vector>

#include "platform/PassThrough.h"
#include "platform/linux/UdevMapping.h"

namespace qv::linuxudev {

// Ejects the USB device whose units (from this process's own enumeration)
// share parentInstance. ENODEV when no unit has it; EBUSY while a unit is
// mounted or open elsewhere.
OpResult ejectUnitsOf(const std::vector<BlockUnit>& units, std::uint32_t parentInstance);

// Runs a program with a fixed argument vector, no shell, and waits for it.
// Returns its exit status, or -1 when it could not be started or was killed.
int runProgram(const std::vector<const char*>& argv);

}  // namespace qv::linuxudev
