#include "security/PasswordMatch.h"

#include <algorithm>

#include "security/SecurityBlockCodec.h"
#include "util/Secret.h"

namespace qv {

bool passwordsMatch(const SecurityRecord& record, std::span<const std::uint8_t> typed) {
    if (typed.empty() || typed.size() > kPasswordFieldBytes || IsPlaceholderRecord(record)) return false;
    // Typed text ends at its terminator; a zero byte inside it is no password.
    if (std::find(typed.begin(), typed.end(), std::uint8_t{0}) != typed.end()) return false;
    SecretBytes<kPasswordFieldBytes> padded;  // typed bytes, zero bytes after them
    std::copy(typed.begin(), typed.end(), padded.span().begin());
    // The stored password ends at its first zero byte: what follows it, and
    // the length byte, do not count. Cut without a branch on the bytes.
    SecretBytes<kPasswordFieldBytes> stored;
    std::uint8_t before = 0xFF;  // 0xFF until the first zero byte, 0 from there on
    for (std::size_t i = 0; i < kPasswordFieldBytes; ++i) {
        const std::uint8_t b = record.password[i];
        before &= static_cast<std::uint8_t>(0u - static_cast<unsigned>(b != 0));
        stored.span()[i] = static_cast<std::uint8_t>(b & before);
    }
    // Typed text has no zero byte, so equal fields also mean equal lengths.
    return constantTimeEqual(padded.span(), stored.span());
}

}  // namespace qv
