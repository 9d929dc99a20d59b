/*
 * Keeps a drive's failed attempts in its record and, where loginAttempts is set, in the shared
 * count too. Reading and counting raise the record to the larger of the two, and only
 * clearAttempts lowers it.
 */
#include "operations/AttemptCount.h"

#include <algorithm>

#include "operations/InterruptedSave.h"

namespace qv {

namespace {

// Caps instead of wrapping: 300 becomes 255, where a bare cast would give 44.
std::uint8_t bounded(unsigned count) { return static_cast<std::uint8_t>(std::min<unsigned>(count, UINT8_MAX)); }

}  // namespace

std::uint8_t attemptsSoFar(const DriveServices& services, DriveRecord& drive) {
    std::uint8_t& own = drive.security.attemptCount;
    if (services.loginAttempts != nullptr) {
        if (const std::optional<unsigned> shared = services.loginAttempts->failures(drive.device.DriveName)) {
            own = std::max(own, bounded(*shared));
        }
    }
    return own;
}

std::uint8_t countFailedAttempt(const DriveServices& services, DriveRecord& drive) {
    std::uint8_t& own = drive.security.attemptCount;
    if (own < UINT8_MAX) ++own;
    if (services.loginAttempts != nullptr) {
        // The kept count may have grown meanwhile through another program.
        const unsigned before = own - 1u;
        if (const std::optional<unsigned> shared =
                services.loginAttempts->recordFailure(drive.device.DriveName, before)) {
            own = std::max(own, bounded(*shared));
        }
    }
    return own;
}

void clearAttempts(const DriveServices& services, DriveRecord& drive) {
    drive.security.attemptCount = 0;
    // Without this, the next attemptsSoFar could raise the record again from the shared count.
    if (services.loginAttempts != nullptr) services.loginAttempts->clear(drive.device.DriveName);
}

DriveFailure failedAttempt(const DriveServices& services, DriveRecord& drive) {
    const bool exhausted = countFailedAttempt(services, drive) >= kMaxLoginAttempts;
    return passwordRefused(services, drive.device, exhausted ? Failure::AttemptsExhausted : Failure::WrongPassword);
}

}  // namespace qv
