#pragma once
// A password save the drive went away in the middle of (at the writes of its
// record): the new password may be in force, or the old one may still be.
// Such a drive is marked in the user's settings under its lasting name
// (DeviceEntry's DriveId, the id the command line lists), so that a wrong
// password typed later, in this program or the next, after a replug too, is
// told with that caution instead of spending the user's attempts on the old
// one blindly. The mark goes once a login succeeds or a new password is saved
// in full. Only the mark is kept: never a password nor anything derived from one.
#include <string>
#include <string_view>

#include "device/DeviceEntry.h"
#include "operations/DriveFailure.h"
#include "operations/DriveServices.h"

namespace qv {

// The setting that holds the mark of the drive with this lasting name: its
// bytes in hexadecimal after a fixed prefix, so that no name breaks the store.
std::string interruptedSaveSetting(std::string_view driveId);

// The drive is marked. False without a settings store or a lasting name.
bool saveWasInterrupted(const DriveServices& services, const DeviceEntry& device);

// A wrong password (WrongPassword) or the last attempt spent (AttemptsExhausted),
// with the caution when the drive is marked.
DriveFailure passwordRefused(const DriveServices& services, const DeviceEntry& device, Failure kind);

// Sets or clears the mark (nothing is written when it is as asked already).
void markSaveInterrupted(const DriveServices& services, const DeviceEntry& device, bool interrupted);

}  // namespace qv
