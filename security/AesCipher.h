#pragma once
// AES in electronic-codebook mode over the system's cipher library (OpenSSL's
// libcrypto on Linux, BCrypt on Windows). The security block keeps its
// password encrypted with it. Every block of 16 bytes is processed
// on its own; there is no initialisation vector and no padding.
#include <cstddef>
#include <cstdint>
#include <span>

#include "util/Secret.h"

namespace qv {

inline constexpr std::size_t kAesBlockBytes = 16;

class AesCipher {
public:
    AesCipher() = default;
    AesCipher(const AesCipher&) = delete;
    AesCipher& operator=(const AesCipher&) = delete;
    ~AesCipher() = default;  // key_ wipes itself

    // bits must be 128, 192 or 256 and key must hold bits / 8 bytes; otherwise
    // the key in force stays as it was and the result is false.
    bool SetCipherKey(std::span<const std::uint8_t> key, unsigned bits);

    // length must be a non-zero multiple of 16 that both buffers hold, and a
    // key must have been set; otherwise nothing is written and the result is
    // false. output may be the same buffer as input, but not overlap it otherwise.
    bool EncryptBuffer(std::span<std::uint8_t> output, std::span<const std::uint8_t> input, std::size_t length) const;
    bool DecryptBuffer(std::span<std::uint8_t> output, std::span<const std::uint8_t> input, std::size_t length) const;

    bool hasKey() const { return keyBits_ != 0; }

private:
    bool run(bool encrypt, std::span<std::uint8_t> output, std::span<const std::uint8_t> input,
             std::size_t length) const;

    SecretBytes<32> key_;
    unsigned keyBits_ = 0;
};

}  // namespace qv
