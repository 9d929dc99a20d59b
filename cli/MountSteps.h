#pragma once
// The mount steps of unlock --mount and lock: mounting the opened Protected
// Area for the user, unmounting it before it closes, and naming the programs
// that keep it busy. They work on any VolumeMounter, the system's or a
// test's, and write only to the streams given.
#include <ostream>
#include <string>
#include <vector>

#include "platform/VolumeMounter.h"

namespace qv::cli {

struct MountOutput {
    std::ostream& out;       // results (the JSON document with --json)
    std::ostream& err;       // errors, warnings and -v notes
    std::ostream& messages;  // notes
    bool json = false;
    bool verbose = false;
};

// "bash (pid 4242), less (pid 4250)"; names made safe for a terminal.
std::string holdersText(const std::vector<ProcessHolder>& holders);
// [{"name":"bash","pid":4242},...]
std::string holdersJson(const std::vector<ProcessHolder>& holders);

// The refusal of a lock while the area is busy at mountPoint: one line on err
// naming the holders, and with --json {"mount_point":...,"holders":[...]} on
// out. Returns kExitDriveInUse.
int refuseBusyArea(const MountOutput& output, const std::string& mountPoint, const std::vector<ProcessHolder>& holders);

struct AreaMount {
    std::string mountPoint;  // empty: not mounted
    int code = 0;            // kExitDone, or why the mount failed where the service runs
};

// unlock --mount, once the area is open: mounts volume's file system. Where
// there is no mount service the area stays open and unmounted, as without
// --mount, with a warning (kExitDone); a service that refuses is an error.
AreaMount mountOpenedArea(VolumeMounter& mounter, const std::string& volume, const MountOutput& output);

// lock, before the area closes: unmounts volume's file system wherever it is
// mounted. kExitDone when the lock may go on (unmounted, not mounted, or no
// service: the lock then works as it always did); kExitDriveInUse when
// programs hold it (named); kExitDeviceError when the service refused.
int unmountBeforeLock(VolumeMounter& mounter, const std::string& volume, const MountOutput& output);

}  // namespace qv::cli
