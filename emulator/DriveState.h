#pragma once
// The controller's own state, kept in a small file beside the medium image:
// identity, the area layout the controller addresses by, the area table
// sector, lock and session state, and the test hooks (faults, units in use).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qv::emu {

// The two logical units of one emulated drive: the Free Area's and the
// secured unit that serves the Protected Area while it is unlocked.
enum class Unit : std::uint8_t { Free = 0, Secured = 1 };

enum class DriveKind : std::uint8_t {
    Supported = 0,  // answers the vendor command set
    Foreign = 1,    // an ordinary USB disk: fails the vendor inquiry
    System = 2,     // stands for the system disk in discovery tests; behaves like Foreign
};

// A run of sectors of the medium; size 0 means the area is absent.
struct AreaRange {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    std::uint64_t end() const { return std::uint64_t{start} + size; }
};

struct FaultPlan {
    std::uint32_t failNth = 0;  // fail the Nth command from now on (1 = the next); 0 = off
    std::uint32_t commandsSinceArmed = 0;
    bool failNthVanishes = false;      // the Nth command pulls the drive out: it and every later one fail until replug
    bool failOperationActive = false;  // fail every command of failOperation
    std::uint8_t failOperation = 0;    // an Operation value
    bool vanished = false;             // every command fails with ENODEV until replug
    bool vanishOperationActive = false;  // vanish at the vanishCountdown-th command of vanishOperation
    std::uint8_t vanishOperation = 0;    // an Operation value
    std::uint32_t vanishCountdown = 0;   // commands of that operation still to come, the vanishing one included
    bool dropOperationActive = false;    // accept the dropCountdown-th command of dropOperation and do nothing
    std::uint8_t dropOperation = 0;      // an Operation value
    std::uint32_t dropCountdown = 0;     // commands of that operation still to come, the dropped one included
};

// The sense data a unit keeps for REQUEST SENSE: that of the last command it
// refused, until the next command.
struct StoredSense {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};

inline constexpr std::uint8_t kUnitMaskFree = 0x01;
inline constexpr std::uint8_t kUnitMaskSecured = 0x02;

struct DriveState {
    static constexpr std::size_t kSize = 1024;

    DriveKind kind = DriveKind::Supported;
    std::uint8_t versionMajor = 2;
    std::uint8_t versionMinor = 0;
    std::uint8_t handshakeLevel = 2;
    bool flashStatusBit = false;
    std::string model = "QM517";  // at most 15 characters
    std::string usbVendorId;      // four hexadecimal digits
    std::string usbProductId;
    std::string serial;  // at most 31 characters

    std::uint32_t mediumSectors = 0;  // the whole medium, security area included
    std::uint32_t allocationUnit = 8192;
    AreaRange freeArea;
    AreaRange protectedArea;
    AreaRange securityArea;

    std::uint8_t lockState = 0;  // 0 locked, 3 unlocked
    bool sessionOpen = false;
    bool challengeValid = false;
    std::uint16_t challenge = 0;
    std::uint8_t authStage = 0;  // 1 after a good Authenticate, 2 after the challenge that follows it

    std::uint32_t randomState = 1;  // challenge generator, never 0
    std::uint32_t deviceNumber = 0;
    std::uint32_t powerOnCount = 0;
    FaultPlan faults;
    std::uint8_t inUseMask = 0;          // kUnitMaskFree | kUnitMaskSecured
    std::array<StoredSense, 2> sense{};  // per unit, indexed by Unit
    bool logToFile = false;

    std::array<std::uint8_t, 512> areaTable{};

    // nullopt when the record is too short, of another format, or inconsistent.
    static std::optional<DriveState> decode(std::span<const std::uint8_t> bytes);
    void encode(std::span<std::uint8_t, kSize> out) const;
};

// Power-on: the Protected Area locks, the session and the challenge end, the
// units forget their sense data, the test hooks that model a plugged drive are
// cleared.
void powerOn(DriveState& state);

}  // namespace qv::emu
