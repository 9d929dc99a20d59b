/*
 * Polls a drive lock until the answer is something other than busy or the policy's time runs out,
 * with the clock passed in supplying both the time and the sleeps.
 */
#include "platform/DriveLockWait.h"

#include <algorithm>

namespace qv {

DriveLockAttempt waitForDriveLock(DriveLocker& locker, Clock& clock, LockTarget kind, std::string_view name,
                                  const DriveLockWaitPolicy& policy, DriveLockWaitNotice* notice) {
    const std::uint64_t start = clock.nowMs();
    // A zero interval would make the sleeps zero and the loop spin.
    const std::uint32_t retryMs = std::max<std::uint32_t>(policy.retryMs, 1);
    bool noticed = false;
    DriveLockAttempt attempt = locker.tryLock(kind, name);
    for (;;) {
        if (!attempt.busy()) break;
        const std::uint64_t waited = clock.nowMs() - start;
        // Past this check giveUpAfterMs - waited is above zero, so the subtraction for the sleep
        // cannot wrap.
        if (waited >= policy.giveUpAfterMs) break;
        if (!noticed && waited >= policy.noticeAfterMs) {
            noticed = true;
            if (notice != nullptr) notice->waiting();
        }
        // The last sleep ends at the give-up time, where one more attempt is made.
        clock.sleepMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(retryMs, policy.giveUpAfterMs - waited)));
        attempt = locker.tryLock(kind, name);
    }
    if (noticed && notice != nullptr) notice->waitOver();
    return attempt;
}

}  // namespace qv
