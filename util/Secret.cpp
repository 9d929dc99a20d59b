/*
 * Wipes and compares secret bytes through libcrypto; empty input is settled here, without a call
 * into the library.
 */
#include "util/Secret.h"

#include <openssl/crypto.h>

namespace qv {

void secureWipe(void* data, std::size_t size) {
    if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace qv
