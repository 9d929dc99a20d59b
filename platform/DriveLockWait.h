#pragma once
// Waiting for a drive another program holds: the lock is tried again and
// again on the program's clock; after a short time the user is told that the
// program waits, and after a longer one the wait gives up (the drive counts
// as in use). Tests run it on a VirtualClock, so the waits are asserted, not
// slept.
#include <cstdint>
#include <string_view>

#include "platform/Clock.h"
#include "platform/DriveLock.h"

namespace qv {

struct DriveLockWaitPolicy {
    std::uint32_t retryMs = 100;         // between two attempts
    std::uint32_t noticeAfterMs = 1000;  // the notice once the wait lasted this long
    std::uint32_t giveUpAfterMs = 0;     // no attempt after this long; 0: one attempt only
};

// Told when a wait lasts long enough to be noticed, and when it is over.
class DriveLockWaitNotice {
public:
    virtual ~DriveLockWaitNotice() = default;
    virtual void waiting() = 0;   // once per wait, after noticeAfterMs
    virtual void waitOver() = 0;  // after waiting(), when the lock came or the wait gave up
};

// Tries until the lock is taken or the policy gives up (then Busy). A drive
// that is not there, or a refusal of the system, ends the wait at once with
// that answer. notice may be null.
DriveLockAttempt waitForDriveLock(DriveLocker& locker, Clock& clock, LockTarget kind, std::string_view name,
                                  const DriveLockWaitPolicy& policy, DriveLockWaitNotice* notice);

}  // namespace qv
