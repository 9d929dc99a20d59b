/*
 * Overwrites a record's byte arrays before its members return to their defaults, so clearing or
 * destroying it leaves no password or hint in it.
 */
#include "security/SecurityRecord.h"

#include "util/Secret.h"

namespace qv {

void SecurityRecord::wipe() {
    secureWipe(securityBlock);
    secureWipe(auxiliaryBlock);
    secureWipe(responseBuffer);
    secureWipe(password);
    secureWipe(hint);
    secureWipe(reserved);
    secureWipe(reservedCopy);
    secureWipe(hintDisplay);
}

void SecurityRecord::forgetPassword() { secureWipe(password); }

void SecurityRecord::clear() {
    wipe();
    *this = SecurityRecord{};
}

void SecurityRecord::clearKeepingAttempts() {
    // Saved first, because clear() resets the count to 0.
    const std::uint8_t attempts = attemptCount;
    clear();
    attemptCount = attempts;
}

}  // namespace qv
