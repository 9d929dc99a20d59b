#pragma once
// Handling of secrets: the password, the cipher key, the handshake response.
// They are never logged or printed; buffers that held them are wiped.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv {

// Overwrites the bytes in a way the optimiser may not drop.
void secureWipe(void* data, std::size_t size);

inline void secureWipe(std::span<std::uint8_t> bytes) { secureWipe(bytes.data(), bytes.size()); }
inline void secureWipe(std::string& s) {
    secureWipe(s.data(), s.size());
    s.clear();
}

// Compares two byte strings in time that depends only on their lengths.
bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// A fixed-size secret that wipes itself when it goes away.
template <std::size_t N>
class SecretBytes {
public:
    SecretBytes() { bytes_.fill(0); }
    SecretBytes(const SecretBytes&) = default;
    SecretBytes& operator=(const SecretBytes&) = default;
    ~SecretBytes() { secureWipe(bytes_.data(), bytes_.size()); }
    std::span<std::uint8_t, N> span() { return bytes_; }
    std::span<const std::uint8_t, N> span() const { return bytes_; }
    static constexpr std::size_t size() { return N; }

private:
    std::array<std::uint8_t, N> bytes_;
};

}  // namespace qv
