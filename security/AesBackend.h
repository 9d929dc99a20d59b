#pragma once
// The one call AesCipher makes into the system's cipher library: AES-ECB over
// whole blocks without padding. AesBackendOpenSsl.cpp on Linux,
// AesBackendBcrypt.cpp on Windows.
#include <cstdint>
#include <span>

namespace qv {

// key: 16, 24 or 32 bytes. output and input have the same size, a non-zero
// multiple of 16, and are either the same buffer or apart. False when the
// library fails; output is then undefined.
bool aesEcbTransform(bool encrypt, std::span<const std::uint8_t> key, std::span<std::uint8_t> output,
                     std::span<const std::uint8_t> input);

}  // namespace qv
