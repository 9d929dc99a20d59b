#include "security/PasswordMatch.h"

#include <algorithm>

#include "util/Secret.h"

namespace qv {

bool passwordsMatch(const SecurityRecord& record, std::span<const std::uint8_t> typed) {
    if (typed.empty() || typed.size() > kPasswordFieldBytes) return false;
    // Typed text ends at its terminator; a zero byte inside it is no password.
    if (std::find(typed.begin(), typed.end(), std::uint8_t{0}) != typed.end()) return false;
    SecretBytes<kPasswordFieldBytes> padded;  // typed bytes, zero bytes after them
    std::copy(typed.begin(), typed.end(), padded.span().begin());
    const bool bytesEqual = constantTimeEqual(padded.span(), record.password);
    const bool lengthEqual = typed.size() == record.passwordLength;
    return bytesEqual && lengthEqual;
}

}  // namespace qv
