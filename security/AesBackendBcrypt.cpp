// AES-ECB through the system's CNG library (bcrypt.dll).
#include <windows.h>
#include <bcrypt.h>

#include "security/AesBackend.h"

namespace qv {
namespace {

// NTSTATUS is signed, and its warning and error codes are negative.
bool succeeded(NTSTATUS status) { return status >= 0; }

// An algorithm provider switched to ECB, closed on destruction.
class AesProvider {
public:
    // Leaves handle_ null if either step fails, so get() returning null is the one sign of
    // failure. A provider that opened but refused ECB is closed here, since the destructor skips a
    // null handle.
    AesProvider() {
        if (!succeeded(BCryptOpenAlgorithmProvider(&handle_, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
            handle_ = nullptr;
            return;
        }
        auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB));
        // ECB has to be set explicitly because the AES provider starts out in CBC mode. The size
        // is in bytes and covers the wide string's terminator.
        if (!succeeded(BCryptSetProperty(handle_, BCRYPT_CHAINING_MODE, mode, sizeof(BCRYPT_CHAIN_MODE_ECB), 0))) {
            BCryptCloseAlgorithmProvider(handle_, 0);
            handle_ = nullptr;
        }
    }
    ~AesProvider() {
        if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
    }
    AesProvider(const AesProvider&) = delete;
    AesProvider& operator=(const AesProvider&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// A key object; the library keeps (and on destruction wipes) its schedule.
class AesKey {
public:
    AesKey(BCRYPT_ALG_HANDLE provider, std::span<const std::uint8_t> key) {
        // Passing no buffer for the key object leaves its memory to the library. The const_cast
        // only suits the signature; the key is an input.
        if (!succeeded(BCryptGenerateSymmetricKey(provider, &handle_, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                                  static_cast<ULONG>(key.size()), 0))) {
            handle_ = nullptr;
        }
    }
    ~AesKey() {
        if (handle_ != nullptr) BCryptDestroyKey(handle_);
    }
    AesKey(const AesKey&) = delete;
    AesKey& operator=(const AesKey&) = delete;
    BCRYPT_KEY_HANDLE get() const { return handle_; }

private:
    BCRYPT_KEY_HANDLE handle_ = nullptr;
};

}  // namespace

bool aesEcbTransform(bool encrypt, std::span<const std::uint8_t> key, std::span<std::uint8_t> output,
                     std::span<const std::uint8_t> input) {
    // These checks hold the sizes to whole blocks before the library is called.
    if (key.size() != 16 && key.size() != 24 && key.size() != 32) return false;
    if (output.size() != input.size() || input.empty() || input.size() % 16 != 0) return false;
    const AesProvider provider;
    if (provider.get() == nullptr) return false;
    // Declared after the provider and therefore destroyed before it, so the key is gone when its
    // provider closes.
    const AesKey aes(provider.get(), key);
    if (aes.get() == nullptr) return false;
    ULONG written = 0;
    const auto length = static_cast<ULONG>(input.size());
    auto* in = const_cast<PUCHAR>(input.data());
    // The two null pointers and the zero mean no padding information and no initialisation vector,
    // which ECB does not use. The final 0 leaves block padding off, so 32 bytes in give exactly 32
    // out.
    const NTSTATUS status =
        encrypt ? BCryptEncrypt(aes.get(), in, length, nullptr, nullptr, 0, output.data(), length, &written, 0)
                : BCryptDecrypt(aes.get(), in, length, nullptr, nullptr, 0, output.data(), length, &written, 0);
    return succeeded(status) && written == length;
}

}  // namespace qv
