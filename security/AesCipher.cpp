#include "security/AesCipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace qv {
namespace {

const EVP_CIPHER* cipherFor(unsigned bits) {
    switch (bits) {
        case 128: return EVP_aes_128_ecb();
        case 192: return EVP_aes_192_ecb();
        case 256: return EVP_aes_256_ecb();
        default: return nullptr;
    }
}

struct ContextFree {
    // Freeing a context also cleanses the expanded key schedule it held.
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

bool partlyOverlaps(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t length) {
    if (a.data() == b.data()) return false;
    const auto* a0 = a.data();
    const auto* b0 = b.data();
    return std::less<const std::uint8_t*>{}(a0, b0 + length) && std::less<const std::uint8_t*>{}(b0, a0 + length);
}

}  // namespace

bool AesCipher::SetCipherKey(std::span<const std::uint8_t> key, unsigned bits) {
    if (cipherFor(bits) == nullptr || key.size() < bits / 8) return false;
    auto stored = key_.span();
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
    if (length > input.size() || length > output.size() || length > 0x7FFFFFF0u) return false;
    const EVP_CIPHER* cipher = cipherFor(keyBits_);
    if (cipher == nullptr) return false;
    if (partlyOverlaps(output, input, length)) return false;

    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key_.span().data(), nullptr, encrypt ? 1 : 0) != 1) {
        return false;
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), output.data(), &written, input.data(), static_cast<int>(length)) != 1) {
        return false;
    }
    int tail = 0;
    if (EVP_CipherFinal_ex(ctx.get(), output.data() + written, &tail) != 1) return false;
    return static_cast<std::size_t>(written + tail) == length;
}

}  // namespace qv
