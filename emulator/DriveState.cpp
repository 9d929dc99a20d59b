/*
 * Converts a DriveState to and from a fixed 1024-byte record and resets its session-bound part at
 * power-on. decode and encode share one table of byte offsets, so a new field needs an entry there
 * and a line in both functions. decode checks the size, magic, format number and drive kind before
 * it fills a state, then the texts and the area ranges, and returns nothing if one of these checks
 * fails. encode has no failure result and clips texts that are too long. powerOn changes the state
 * in memory alone, so its caller has to encode the state to keep the change.
 */
#include "emulator/DriveState.h"

#include <algorithm>
#include <cstring>

#include "util/Bytes.h"

namespace qv::emu {
namespace {
// Record layout (big-endian numbers).
constexpr std::size_t kMagic = 0;   // 4 bytes "DQES"
constexpr std::size_t kFormat = 4;  // 16-bit format number
constexpr std::size_t kKind = 6;
constexpr std::size_t kVersionMajor = 7;
constexpr std::size_t kVersionMinor = 8;
constexpr std::size_t kHandshakeLevel = 9;
constexpr std::size_t kFlashBit = 10;
constexpr std::size_t kLockState = 11;
constexpr std::size_t kSessionOpen = 12;
constexpr std::size_t kChallengeValid = 13;
constexpr std::size_t kChallenge = 14;  // 16-bit
constexpr std::size_t kAuthStage = 16;
constexpr std::size_t kInUseMask = 17;
constexpr std::size_t kLogToFile = 18;
constexpr std::size_t kVanished = 19;
constexpr std::size_t kMediumSectors = 20;
constexpr std::size_t kAllocationUnit = 24;
// Each range takes eight bytes, the start first and the size four bytes later, so the three areas
// fill bytes 28 to 51.
constexpr std::size_t kFreeArea = 28;       // start, size
constexpr std::size_t kProtectedArea = 36;  // start, size
constexpr std::size_t kSecurityArea = 44;   // start, size
constexpr std::size_t kRandomState = 52;
constexpr std::size_t kDeviceNumber = 56;
constexpr std::size_t kPowerOnCount = 60;
constexpr std::size_t kFailNth = 64;
constexpr std::size_t kCommandsSinceArmed = 68;
constexpr std::size_t kFailOperationActive = 72;
constexpr std::size_t kFailOperation = 73;
constexpr std::size_t kVanishOperationActive = 74;
constexpr std::size_t kVanishOperation = 75;
constexpr std::size_t kVanishCountdown = 76;  // 32-bit
constexpr std::size_t kModel = 80;            // 16 bytes, zero-terminated
constexpr std::size_t kUsbVendor = 96;        // 4 bytes
constexpr std::size_t kUsbProduct = 100;      // 4 bytes
constexpr std::size_t kSerial = 104;          // 32 bytes, zero-terminated
// Three bytes per unit in the order of Unit: the Free unit has bytes 136 to 138, the Secured unit
// 139 to 141.
constexpr std::size_t kSense = 136;           // per unit: sense key, ASC, ASCQ
constexpr std::size_t kFailNthVanishes = 142;
constexpr std::size_t kDropOperationActive = 143;
constexpr std::size_t kDropOperation = 144;
constexpr std::size_t kDropCountdown = 145;  // 32-bit
constexpr std::size_t kAreaTable = 512;      // 512 bytes
// decode accepts exactly this number. A change that moves a field needs a new one, or existing
// records would be read at the wrong offsets.
constexpr std::uint16_t kFormatNumber = 1;
constexpr std::uint8_t kMagicBytes[4] = {'D', 'Q', 'E', 'S'};
// The fields are packed tightly in places: the serial ends at 104 + 32 = 136, just where the sense
// data begins, and the area table ends at 512 + 512 = 1024, the record size.
static_assert(kSerial + 32 <= kSense && kSense + 6 <= kAreaTable);
static_assert(kVanishCountdown + 4 <= kModel);
static_assert(kSense + 6 <= kDropOperationActive && kDropCountdown + 4 <= kAreaTable);
static_assert(kAreaTable + 512 == DriveState::kSize);

// Takes the text up to the first zero byte. With terminated set, a field without a zero byte is
// rejected; otherwise the text may fill the whole width, as a four-digit USB ID does.
std::optional<std::string> getText(std::span<const std::uint8_t> b, std::size_t at, std::size_t width,
                                   bool terminated) {
    auto field = b.subspan(at, width);
    auto zero = std::find(field.begin(), field.end(), std::uint8_t{0});
    if (terminated && zero == field.end()) return std::nullopt;
    return std::string(field.begin(), zero);
}

// Writes no terminator and leaves the rest of the field as it was, so it relies on encode having
// zeroed the record.
void putText(std::span<std::uint8_t> b, std::size_t at, std::size_t width, const std::string& text) {
    std::size_t n = std::min(text.size(), width);
    std::memcpy(b.data() + at, text.data(), n);
}

AreaRange getRange(std::span<const std::uint8_t> b, std::size_t at) {
    return AreaRange{get_be32(b, at), get_be32(b, at + 4)};
}

void putRange(std::span<std::uint8_t> b, std::size_t at, AreaRange r) {
    put_be32(b, at, r.start);
    put_be32(b, at + 4, r.size);
}
}  // namespace

// The input may be longer than the record; bytes after the first 1024 are ignored.
std::optional<DriveState> DriveState::decode(std::span<const std::uint8_t> b) {
    if (b.size() < kSize) return std::nullopt;
    if (std::memcmp(b.data() + kMagic, kMagicBytes, 4) != 0) return std::nullopt;
    if (get_be16(b, kFormat) != kFormatNumber) return std::nullopt;
    // Checked before the cast so that kind holds a named value: System is 2, so a stored 3 rejects
    // the record.
    if (b[kKind] > static_cast<std::uint8_t>(DriveKind::System)) return std::nullopt;
    DriveState s;
    s.kind = static_cast<DriveKind>(b[kKind]);
    s.versionMajor = b[kVersionMajor];
    s.versionMinor = b[kVersionMinor];
    s.handshakeLevel = b[kHandshakeLevel];
    s.flashStatusBit = b[kFlashBit] != 0;
    s.lockState = b[kLockState];
    s.sessionOpen = b[kSessionOpen] != 0;
    s.challengeValid = b[kChallengeValid] != 0;
    s.challenge = get_be16(b, kChallenge);
    s.authStage = b[kAuthStage];
    s.inUseMask = b[kInUseMask];
    s.logToFile = b[kLogToFile] != 0;
    s.faults.vanished = b[kVanished] != 0;
    s.mediumSectors = get_be32(b, kMediumSectors);
    s.allocationUnit = get_be32(b, kAllocationUnit);
    s.freeArea = getRange(b, kFreeArea);
    s.protectedArea = getRange(b, kProtectedArea);
    s.securityArea = getRange(b, kSecurityArea);
    s.randomState = get_be32(b, kRandomState);
    s.deviceNumber = get_be32(b, kDeviceNumber);
    s.powerOnCount = get_be32(b, kPowerOnCount);
    s.faults.failNth = get_be32(b, kFailNth);
    s.faults.commandsSinceArmed = get_be32(b, kCommandsSinceArmed);
    s.faults.failNthVanishes = b[kFailNthVanishes] != 0;
    s.faults.failOperationActive = b[kFailOperationActive] != 0;
    s.faults.failOperation = b[kFailOperation];
    s.faults.vanishOperationActive = b[kVanishOperationActive] != 0;
    s.faults.vanishOperation = b[kVanishOperation];
    s.faults.vanishCountdown = get_be32(b, kVanishCountdown);
    s.faults.dropOperationActive = b[kDropOperationActive] != 0;
    s.faults.dropOperation = b[kDropOperation];
    s.faults.dropCountdown = get_be32(b, kDropCountdown);
    for (std::size_t u = 0; u < s.sense.size(); ++u)
        s.sense[u] = StoredSense{b[kSense + 3 * u], b[kSense + 3 * u + 1], b[kSense + 3 * u + 2]};
    // The model and the serial must contain their zero byte, while the USB IDs may use all four
    // bytes. An empty text is accepted: the test below looks for a missing value, not an empty
    // one.
    auto model = getText(b, kModel, 16, true);
    auto vendor = getText(b, kUsbVendor, 4, false);
    auto product = getText(b, kUsbProduct, 4, false);
    auto serial = getText(b, kSerial, 32, true);
    if (!model || !vendor || !product || !serial) return std::nullopt;
    s.model = *model;
    s.usbVendorId = *vendor;
    s.usbProductId = *product;
    s.serial = *serial;
    std::copy_n(b.begin() + kAreaTable, 512, s.areaTable.begin());
    // end() adds in 64 bits, so a damaged range cannot wrap round and pass: start 0xFFFFFFFF with
    // size 2 ends at 0x100000001, above any 32-bit sector count. A range of size 0 is checked too,
    // so its start may not lie beyond the medium.
    for (const AreaRange& r : {s.freeArea, s.protectedArea, s.securityArea})
        if (r.end() > s.mediumSectors) return std::nullopt;
    // Zero is repaired instead of rejected, because the challenge generator must not hold it.
    if (s.randomState == 0) s.randomState = 1;
    return s;
}

// The fixed-extent span obliges the caller to supply exactly kSize bytes, so the offsets need no
// bounds checks here.
void DriveState::encode(std::span<std::uint8_t, kSize> b) const {
    // Gives the unused bytes a fixed value and supplies the zero bytes that putText does not
    // write.
    std::fill(b.begin(), b.end(), std::uint8_t{0});
    std::memcpy(b.data() + kMagic, kMagicBytes, 4);
    put_be16(b, kFormat, kFormatNumber);
    b[kKind] = static_cast<std::uint8_t>(kind);
    b[kVersionMajor] = versionMajor;
    b[kVersionMinor] = versionMinor;
    b[kHandshakeLevel] = handshakeLevel;
    b[kFlashBit] = flashStatusBit ? 1 : 0;
    b[kLockState] = lockState;
    b[kSessionOpen] = sessionOpen ? 1 : 0;
    b[kChallengeValid] = challengeValid ? 1 : 0;
    put_be16(b, kChallenge, challenge);
    b[kAuthStage] = authStage;
    b[kInUseMask] = inUseMask;
    b[kLogToFile] = logToFile ? 1 : 0;
    b[kVanished] = faults.vanished ? 1 : 0;
    put_be32(b, kMediumSectors, mediumSectors);
    put_be32(b, kAllocationUnit, allocationUnit);
    putRange(b, kFreeArea, freeArea);
    putRange(b, kProtectedArea, protectedArea);
    putRange(b, kSecurityArea, securityArea);
    put_be32(b, kRandomState, randomState);
    put_be32(b, kDeviceNumber, deviceNumber);
    put_be32(b, kPowerOnCount, powerOnCount);
    put_be32(b, kFailNth, faults.failNth);
    put_be32(b, kCommandsSinceArmed, faults.commandsSinceArmed);
    b[kFailNthVanishes] = faults.failNthVanishes ? 1 : 0;
    b[kFailOperationActive] = faults.failOperationActive ? 1 : 0;
    b[kFailOperation] = faults.failOperation;
    b[kVanishOperationActive] = faults.vanishOperationActive ? 1 : 0;
    b[kVanishOperation] = faults.vanishOperation;
    put_be32(b, kVanishCountdown, faults.vanishCountdown);
    b[kDropOperationActive] = faults.dropOperationActive ? 1 : 0;
    b[kDropOperation] = faults.dropOperation;
    put_be32(b, kDropCountdown, faults.dropCountdown);
    for (std::size_t u = 0; u < sense.size(); ++u) {
        b[kSense + 3 * u] = sense[u].key;
        b[kSense + 3 * u + 1] = sense[u].asc;
        b[kSense + 3 * u + 2] = sense[u].ascq;
    }
    // One byte less than the field width keeps the last byte zero, which decode insists on: a
    // model of 20 characters is cut to 15 and byte 95 stays 0. The serial follows the same rule
    // with 31 of 32 bytes.
    putText(b, kModel, 15, model);
    putText(b, kUsbVendor, 4, usbVendorId);
    putText(b, kUsbProduct, 4, usbProductId);
    putText(b, kSerial, 31, serial);
    std::copy(areaTable.begin(), areaTable.end(), b.begin() + kAreaTable);
}

// Identity, area layout, area table and challenge generator survive a power cycle.
void powerOn(DriveState& state) {
    state.lockState = 0;
    state.sessionOpen = false;
    state.challengeValid = false;
    state.challenge = 0;
    state.authStage = 0;
    state.inUseMask = 0;
    state.sense = {};
    // Of the fault plan, only the pulled-out condition ends here. Armed failures and their
    // counters stay, so a fault can be armed before a replug and strike after it.
    state.faults.vanished = false;
    ++state.powerOnCount;
}

}  // namespace qv::emu
