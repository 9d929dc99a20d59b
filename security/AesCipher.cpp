/*
 * Checks keys, lengths and buffers, then passes the work to aesEcbTransform. Encryption and
 * decryption share run, which uses the key that SetCipherKey stored.
 */
#include "security/AesCipher.h"

#include <algorithm>
#include <functional>

#include "security/AesBackend.h"

namespace qv {
namespace {

bool validKeyBits(unsigned bits) { return bits == 128 || bits == 192 || bits == 256; }

bool partlyOverlaps(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t length) {
    // The same start is allowed, as work in place. Otherwise, with length 16, starts at 100 and
    // 108 overlap, while 100 and 116 only touch. std::less gives an order even for pointers into
    // unrelated buffers.
    if (a.data() == b.data()) return false;
    const auto* a0 = a.data();
    const auto* b0 = b.data();
    return std::less<const std::uint8_t*>{}(a0, b0 + length) && std::less<const std::uint8_t*>{}(b0, a0 + length);
}

}  // namespace

bool AesCipher::SetCipherKey(std::span<const std::uint8_t> key, unsigned bits) {
    if (!validKeyBits(bits) || key.size() < bits / 8) return false;
    auto stored = key_.span();
    // Clears all 32 bytes, so a 16-byte key leaves no tail of a longer one behind.
    secureWipe(stored);
    std::copy_n(key.begin(), bits / 8, stored.begin());
    keyBits_ = bits;
    return true;
}

bool AesCipher::EncryptBuffer(std::span<std::uint8_t> output, std::span<const std::uint8_t> input,
                              std::size_t length) const {
    return run(true, output, input, length);
}

bool AesCipher::DecryptBuffer(std::span<std::uint8_t> output, std::span<const std::uint8_t> input,
                              std::size_t length) const {
    return run(false, output, input, length);
}

bool AesCipher::run(bool encrypt, std::span<std::uint8_t> output, std::span<const std::uint8_t> input,
                    std::size_t length) const {
    if (length == 0 || length % kAesBlockBytes != 0) return false;
    // The cap is the largest multiple of 16 that fits a signed 32-bit int, the length type OpenSSL
    // takes.
    if (length > input.size() || length > output.size() || length > 0x7FFFFFF0u) return false;
    if (!validKeyBits(keyBits_)) return false;
    if (partlyOverlaps(output, input, length)) return false;
    return aesEcbTransform(encrypt, key_.span().first(keyBits_ / 8), output.first(length), input.first(length));
}

}  // namespace qv
