#pragma once
// The two wrappers of the USB mass-storage Bulk-Only transport: the 31-byte
// Command Block Wrapper the host sends on the bulk-out endpoint, and the
// 13-byte Command Status Wrapper the device answers on the bulk-in endpoint.
// Both are little-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qv::emu::usb {

inline constexpr std::size_t kCbwBytes = 31;
inline constexpr std::size_t kCswBytes = 13;

struct CommandBlockWrapper {
    std::uint32_t tag = 0;
    std::uint32_t transferLength = 0;  // bytes the host expects to move in the data stage
    bool dataIn = false;               // direction bit: device to host
    std::uint8_t lun = 0;
    std::uint8_t cdbLength = 0;  // 1..16
    std::array<std::uint8_t, 16> cdb{};

    std::span<const std::uint8_t> command() const { return std::span(cdb).first(cdbLength); }
};

enum class CbwCheck : std::uint8_t {
    Valid,          // a command to carry out
    Invalid,        // wrong size or signature: not a CBW at all
    NotMeaningful,  // a CBW, but with reserved bits set, an unknown unit or a bad command length
};

struct CbwParse {
    CbwCheck check = CbwCheck::Invalid;
    CommandBlockWrapper cbw;  // filled only when check is Valid
};

// Checks one bulk-out transfer received while a command is expected.
CbwParse parseCommandBlockWrapper(std::span<const std::uint8_t> transfer, std::uint8_t maxLun);

enum class CswStatus : std::uint8_t { Passed = 0, Failed = 1, PhaseError = 2 };

std::array<std::uint8_t, kCswBytes> encodeCommandStatusWrapper(std::uint32_t tag, std::uint32_t residue,
                                                               CswStatus status);

}  // namespace qv::emu::usb
