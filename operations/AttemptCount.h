#pragma once
// The failed password attempts of a drive, as the Login page and the old
// password of the Change Password page count them together. The drive's
// record keeps this program's own count; where the platform keeps a count
// for the drive's present plug instance (platform/LoginAttempts.h), every
// program of the user adds to that one, and the larger of the two holds.
#include <cstdint>

#include "operations/DriveFailure.h"
#include "operations/DriveServices.h"
#include "operations/DriveTable.h"

namespace qv {

// At three failures the drive takes no more passwords until it is plugged in again.
inline constexpr int kMaxLoginAttempts = 3;

// The count before an attempt; the record takes it.
std::uint8_t attemptsSoFar(const DriveServices& services, DriveRecord& drive);
// One more failure; gives the new count (the record takes it).
std::uint8_t countFailedAttempt(const DriveServices& services, DriveRecord& drive);
// A success: the count starts again at zero.
void clearAttempts(const DriveServices& services, DriveRecord& drive);
// One more failure, as the caller tells it: WrongPassword, or AttemptsExhausted
// at the third; either with the caution of an interrupted save (operations/InterruptedSave.h).
DriveFailure failedAttempt(const DriveServices& services, DriveRecord& drive);

}  // namespace qv
