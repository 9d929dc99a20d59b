/*
 * Runs AES-ECB through OpenSSL's EVP interface, with a fresh context for each call. The key length
 * picks the cipher, and the context is then initialised, has padding turned off, and is fed the
 * whole input at once.
 */
#include <openssl/evp.h>

#include <memory>

#include "security/AesBackend.h"

namespace qv {
namespace {

// Null for any other length, which aesEcbTransform turns into false.
const EVP_CIPHER* cipherFor(std::size_t keyBytes) {
    switch (keyBytes) {
        case 16: return EVP_aes_128_ecb();
        case 24: return EVP_aes_192_ecb();
        case 32: return EVP_aes_256_ecb();
        default: return nullptr;
    }
}

struct ContextFree {
    // Freeing a context also cleanses the expanded key schedule it held.
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

bool aesEcbTransform(bool encrypt, std::span<const std::uint8_t> key, std::span<std::uint8_t> output,
                     std::span<const std::uint8_t> input) {
    const EVP_CIPHER* cipher = cipherFor(key.size());
    if (cipher == nullptr || output.size() != input.size()) return false;
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1) return false;
    // Padding is on by default and would encrypt 32 bytes to 48, past the end of output; when
    // decrypting, the last block would be checked for padding.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), output.data(), &written, input.data(), static_cast<int>(input.size())) != 1) {
        return false;
    }
    int tail = 0;
    // With padding off this adds no bytes, but fails if an incomplete block is left.
    if (EVP_CipherFinal_ex(ctx.get(), output.data() + written, &tail) != 1) return false;
    return static_cast<std::size_t>(written + tail) == input.size();
}

}  // namespace qv
