#pragma once
// Opening a drive's Protected Area with its password, and the password hint.
#include <string>
#include <string_view>

#include "operations/DriveFailure.h"
#include "operations/DriveServices.h"
#include "operations/DriveTable.h"

namespace qv {

// The steps an unlock can fail at (DriveFailure::step).
inline constexpr const char* kStepUnlock = "unlock the Protected Area";

// Opens the Protected Area with password (UTF-8, as typed). Holds the drive's
// session lock throughout; reads the area table again, refuses a drive whose
// units disagree with it (NeedsSetup), checks the failed attempts the user's
// programs counted, compares the password with the stored one in constant
// time and unlocks. A wrong or empty password is counted (WrongPassword, or
// AttemptsExhausted at the third); a security block that could not be read
// is a device error and counts nothing. Fails with NoProtectedArea (the table
// has none) or NoPassword when there is nothing to open with a password; an area the
// record knows as open already is success without a check.
Outcome<Done> unlock(const DriveServices& services, DriveRecord& drive, std::string_view password);

// The stored password hint (UTF-8) as the drive's selection read it.
std::string hint(const DriveRecord& drive);

// The drive has an area for a Protected Area in its table and presents a unit for it.
bool hasProtectedArea(const DriveRecord& drive);

}  // namespace qv
