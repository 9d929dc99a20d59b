#pragma once
// The per-drive credential state: the security block as read from the drive
// (or as just encoded), the fields decoded from it, and the login state the
// workflows keep beside it. The main window keeps one per drive slot.
//
// The record holds the password, the hint and the scrambled response of the
// authenticated exchange, so it wipes itself when cleared or destroyed.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qv {

inline constexpr std::size_t kSecurityBlockBytes = 512;
inline constexpr std::size_t kSecuritySlotCount = 8;
inline constexpr std::uint8_t kNoSecuritySlot = 0xFF;  // the slot search found none
inline constexpr std::size_t kPasswordFieldBytes = 32;
inline constexpr std::size_t kHintFieldBytes = 64;
inline constexpr std::size_t kReservedFieldBytes = 64;

using SecurityBlock = std::array<std::uint8_t, kSecurityBlockBytes>;

struct SecurityRecord {
    std::uint8_t slotIndex = kNoSecuritySlot;                  // 0..7, kNoSecuritySlot when unknown
    SecurityBlock securityBlock{};                             // as read, or as just encoded
    SecurityBlock auxiliaryBlock{};                            // the slot tagged 5, as read at selection
    std::array<std::uint8_t, 16> responseBuffer{};             // scrambled response for SetAreaState
    std::uint8_t blockTag = 0;                                 // block byte 0
    std::uint8_t randomByte = 0;                               // R, block byte 1
    std::uint8_t versionMarker = 0;                            // block byte 8
    std::uint8_t markerByte = 0;                               // decoded byte 9
    std::uint8_t passwordLength = 0;                           // 0..32; 0: no password set
    std::uint8_t hintLength = 0;                               // bytes, 0..64
    std::uint8_t reservedLength = 0;                           // 0..64
    std::array<std::uint8_t, kPasswordFieldBytes> password{};  // zero bytes after the password
    std::array<std::uint8_t, kHintFieldBytes> hint{};          // UTF-16LE
    std::array<std::uint8_t, kReservedFieldBytes> reserved{};
    std::array<std::uint8_t, kReservedFieldBytes> reservedCopy{};
    std::uint8_t attemptCount = 0;                            // failed logins since the last success
    std::uint8_t areaState = 0;                               // Protected Area: 0 locked, 3 unlocked
    std::array<std::uint8_t, kHintFieldBytes> hintDisplay{};  // UTF-16LE hint shown on request

    SecurityRecord() = default;
    SecurityRecord(const SecurityRecord&) = default;
    SecurityRecord& operator=(const SecurityRecord&) = default;
    ~SecurityRecord() { wipe(); }

    // Wipes every field and leaves a fresh record (slotIndex kNoSecuritySlot).
    void clear();
    // The same, but the failed-attempt count survives (a drive being re-selected).
    void clearKeepingAttempts();
    // Wipes the decoded password; passwordLength still tells whether one is
    // set. The decoded password is kept only for the comparison it was
    // decoded for.
    void forgetPassword();

private:
    void wipe();
};

// Forgets the record's decoded password when it goes out of scope, whichever
// way the comparison ends.
class ForgetPasswordAtEnd {
public:
    explicit ForgetPasswordAtEnd(SecurityRecord& record) : record_(record) {}
    ~ForgetPasswordAtEnd() { record_.forgetPassword(); }
    ForgetPasswordAtEnd(const ForgetPasswordAtEnd&) = delete;
    ForgetPasswordAtEnd& operator=(const ForgetPasswordAtEnd&) = delete;

private:
    SecurityRecord& record_;
};

}  // namespace qv
