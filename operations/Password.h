#pragma once
// Setting a drive's first password, and changing it: the old password checked
// (and counted when wrong), the new one and its hint written in a new
// security block beside a fresh tagged record, both read back, and the
// Protected Area opened with it.
#include <cstddef>
#include <string_view>

#include "operations/DriveFailure.h"
#include "operations/DriveServices.h"
#include "operations/DriveTable.h"

namespace qv {

inline constexpr std::size_t kMaxTypedCharacters = 21;  // passwords and hints

inline constexpr const char* kStepWriteTaggedRecord = "write the area table's tagged record";
inline constexpr const char* kStepWriteSecurityBlock = "write the security block";

// What the caller typed, UTF-8. Each check runs in this order and the first
// that fails ends the operation: the old password (a change only), the new
// password not empty, the confirmation equal to it, a Protected Area to
// protect, the hint not empty and (unless longHint allows it, when it is cut
// to its first 21 characters) not longer than 21 characters, the password's
// stored form.
struct PasswordEntry {
    std::string_view oldPassword;  // ignored by setPassword
    std::string_view newPassword;
    std::string_view confirmation;  // a front end that asks once gives the new password again
    std::string_view hint;
    bool cutLongHint = false;  // false: a hint of more than 21 characters is refused (EntryProblem::HintTooLong)
};

struct PasswordSaved {
    bool opened = false;  // the drive opened the Protected Area with it afterwards (false: it stays locked,
                          // or its state could not be read back)
};

// The drive has no password yet. Fails with NoProtectedArea when the drive
// has none to protect.
Outcome<PasswordSaved> setPassword(const DriveServices& services, DriveRecord& drive, const PasswordEntry& entry);
// The drive has a password: entry.oldPassword must match it (a wrong one is
// counted with the login's attempts).
Outcome<PasswordSaved> changePassword(const DriveServices& services, DriveRecord& drive, const PasswordEntry& entry);

// What the drive's rules say of a typed password: a character outside
// printable ASCII (space to ~) is Unstorable, more than 21 characters TooLong.
EntryProblem typedPasswordProblem(std::string_view typed);

// Whether typed is the password of the security block the drive's record
// keeps (decoded for this comparison only; compared in constant time). For
// the feedback while the old password is typed: nothing is counted.
bool matchesRecordedPassword(const DriveServices& services, const DriveRecord& drive, std::string_view typed);

}  // namespace qv
