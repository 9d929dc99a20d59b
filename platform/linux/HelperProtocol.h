#pragma once
// The pipe protocol between the program and quenvault-helper. Every message
// is a frame: a 4-byte big-endian payload length, then the payload. A request
// payload starts with its operation byte; a reply payload starts with the
// operation byte it answers and a 4-byte error code (0 = done), followed, when
// the error is 0, by the operation's answer.
//
// Request payloads (numbers big-endian):
//   Open      01 kind(1: 0 volume name, 1 device path) length(2) text(length <= 255)
//   Close     02 handle(4)
//   Execute   03 handle(4) cdbLength(1, 1..16) cdb(16) direction(1) timeout(4, s, <= 3600)
//                transferLength(4, <= 65536) data(transferLength, data-out only)
//   Query     04 handle(4) which(1)
//   Lock      05 handle(4)    Dismount 06 handle(4)    Unlock 07 handle(4)
//   Eject     08 parentInstance(4)
//   LockDrive 09 kind(1) length(2) text(length <= 255)   (named as for Open)
//   ReleaseDrive 0A lock(4)
//   ReadConfig 0B   (nothing more)
// Reply answers: Open handle(4); Execute category(1) status(1) osError(4)
// senseLength(1) sense(32) data(transferLength, data-in that reached the device only); Query
// present(1) value(8); LockDrive lock(4), or the error EWOULDBLOCK while another
// program holds the drive; Lock/Dismount/Unlock/Eject/ReleaseDrive nothing (the error says it);
// ReadConfig the text of the drive configuration the helper loaded, in the
// configuration file's own form (util/Config.h). That text holds the AES key
// and the handshake response: every buffer that carried it is wiped, and it is
// never logged.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/PassThrough.h"

namespace qv::helperproto {

inline constexpr std::uint32_t kMaxTransfer = 65536;  // the largest transfer the program hands down
inline constexpr std::uint32_t kMaxFrame = kMaxTransfer + 256;
inline constexpr std::size_t kMaxNameLength = 255;
inline constexpr std::uint32_t kMaxTimeoutSeconds = 3600;

enum class Op : std::uint8_t {
    Open = 1,
    Close = 2,
    Execute = 3,
    Query = 4,
    Lock = 5,
    Dismount = 6,
    Unlock = 7,
    Eject = 8,
    LockDrive = 9,      // the drive session lock of the drive a unit belongs to
    ReleaseDrive = 10,  // gives one such lock back
    ReadConfig = 11,    // the drive configuration, which the program cannot read itself
    Refused = 0xFF,     // answer to a request that could not be read
};
enum class OpenKind : std::uint8_t { Volume = 0, DevicePath = 1 };
enum class QueryKind : std::uint8_t { BusType = 0, ScsiAddress = 1, DeviceNumber = 2, Length = 3 };

struct Request {
    Op op = Op::Refused;
    std::uint32_t handle = 0;  // Close, Execute, Query, Lock, Dismount, Unlock; the lock of ReleaseDrive
    OpenKind kind = OpenKind::Volume;
    std::string name;  // Open, LockDrive
    std::uint8_t cdbLength = 0;
    std::array<std::uint8_t, 16> cdb{};
    DataDirection direction = DataDirection::None;
    std::uint32_t timeoutSeconds = 0;
    std::uint32_t transferLength = 0;
    std::vector<std::uint8_t> data;  // data-out bytes
    QueryKind query = QueryKind::BusType;
    std::uint32_t parentInstance = 0;  // Eject
};

struct Reply {
    Op op = Op::Refused;
    std::uint32_t error = 0;
    std::vector<std::uint8_t> body;  // the answer; empty when error != 0
};

std::vector<std::uint8_t> encodeRequest(const Request& request);
// nullopt for anything but a well-formed request within the limits above.
std::optional<Request> decodeRequest(std::span<const std::uint8_t> payload);

std::vector<std::uint8_t> encodeReply(const Reply& reply);
std::optional<Reply> decodeReply(std::span<const std::uint8_t> payload);

// Execute answers. The data-in bytes follow whenever the call reached the
// device (good or not); after a refused call (OsError) none do.
inline constexpr std::size_t kOutcomeSize = 1 + 1 + 4 + 1 + 32;
std::vector<std::uint8_t> encodeOutcome(const ScsiOutcome& outcome, std::span<const std::uint8_t> dataIn);
// Reads the outcome and fills dataIn, which the body must carry in full
// unless the outcome is OsError (then dataIn is left as it was). nullopt when
// the body has another size or bad values.
std::optional<ScsiOutcome> decodeOutcome(std::span<const std::uint8_t> body, std::span<std::uint8_t> dataIn);

// Frames on a descriptor. readFrame blocks until a whole frame arrived.
enum class FrameStatus : std::uint8_t { Ok, Eof, Oversized, IoError };
FrameStatus readFrame(int fd, std::vector<std::uint8_t>& payload);
bool writeFrame(int fd, std::span<const std::uint8_t> payload);

// Where the package puts the helper (the path pkexec starts and the polkit
// action names) and the drive configuration only the helper reads.
std::string installedHelperPath();
std::string systemConfigPath();

}  // namespace qv::helperproto
