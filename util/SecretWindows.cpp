// Wiping and constant-time comparison on Windows, where libcrypto is absent:
// the system's SecureZeroMemory and a comparison without early exit.
#include "util/Secret.h"

#include <windows.h>

namespace qv {

void secureWipe(void* data, std::size_t size) {
    if (data != nullptr && size > 0) SecureZeroMemory(data, size);
}

bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    // Every byte is looked at whatever the earlier ones were; the volatile
    // accumulator keeps the compiler from ending the loop early.
    volatile std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference = difference | static_cast<std::uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace qv
