#pragma once
// The step before a lock, the same for every front end: the opened Protected
// Area's file system is unmounted wherever it is mounted, so that the
// desktop's mount folder and file manager follow, and a busy one is not
// locked under its programs.
#include <string>
#include <vector>

#include "platform/VolumeMounter.h"

namespace qv {

enum class AreaUnmount {
    Done,     // unmounted, not mounted, or no service to ask: the lock may go on
    Busy,     // programs hold it (holders): it stays mounted and open
    Refused,  // the service refused or failed (service tells why): it stays open
};

struct AreaUnmountOutcome {
    AreaUnmount result = AreaUnmount::Done;
    std::string mountPoint;  // where it was (Done) or is (Busy); empty when it was not mounted
    std::vector<ProcessHolder> holders;
    MountOutcome service;  // the service's answer, when it was asked
    bool asked = false;    // false: the volume was mounted nowhere, the service was not asked
};

// volume: the area's volume as the drive list names it.
AreaUnmountOutcome unmountAreaBeforeLock(VolumeMounter& mounter, const std::string& volume);

// "bash (pid 4242), less (pid 4250)"; control characters in a name become '?'.
std::string holderList(const std::vector<ProcessHolder>& holders);

}  // namespace qv
