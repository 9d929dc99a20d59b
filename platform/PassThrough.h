#pragma once
// SCSI pass-through as the platform offers it: an opened device takes one
// command block with a data buffer, a direction and a time-out, and reports a
// result category. Retries and waits are the device layer's business, not this one's.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv {

enum class DataDirection : std::uint8_t { None, FromDevice, ToDevice };

struct ScsiRequest {
    std::span<const std::uint8_t> cdb;  // 1..16 bytes
    std::span<std::uint8_t> data;       // data.size() is the transfer length (0 for none)
    DataDirection direction = DataDirection::None;
    std::uint32_t timeoutSeconds = 10;
};

enum class ResultCategory : std::uint8_t {
    Good,            // the device answered GOOD
    Status,          // the device answered another status (busy, reservation conflict, ...)
    CheckCondition,  // CHECK CONDITION; sense data (when any) is in the outcome
    Transport,       // the host adapter or the driver failed the command
    OsError,         // the operating system refused or failed the call (osError set)
};

struct ScsiOutcome {
    ResultCategory category = ResultCategory::OsError;
    std::uint8_t scsiStatus = 0;  // SAM status byte as the device answered
    std::uint32_t osError = 0;    // errno-style code of a failed call
    std::uint8_t senseLength = 0;
    std::array<std::uint8_t, 32> sense{};

    bool good() const { return category == ResultCategory::Good; }
    static ScsiOutcome ok() { return ScsiOutcome{ResultCategory::Good, 0, 0, 0, {}}; }
    static ScsiOutcome failedCall(std::uint32_t err) { return ScsiOutcome{ResultCategory::OsError, 0, err, 0, {}}; }
};

// Result of a volume operation (lock, dismount, unlock, eject).
struct OpResult {
    bool ok = false;
    std::uint32_t osError = 0;  // errno-style code when !ok (EBUSY for a unit in use)
    static OpResult success() { return {true, 0}; }
    static OpResult failure(std::uint32_t err) { return {false, err}; }
};

// One opened device or volume. Lives within one event handler; closing is the
// destructor's job.
class DeviceHandle {
public:
    virtual ~DeviceHandle() = default;

    // Sends one command. One attempt; never retries.
    virtual ScsiOutcome execute(const ScsiRequest& request) = 0;

    // Storage queries, one attempt each; nullopt when the query fails.
    virtual std::optional<std::uint32_t> queryBusType() = 0;  // 7 = USB
    virtual std::optional<std::array<std::uint8_t, 8>> queryScsiAddress() = 0;
    virtual std::optional<std::uint32_t> queryDeviceNumber() = 0;
    virtual std::optional<std::int64_t> queryLength() = 0;  // bytes

    // Volume control for formatting: take the volume away from every other
    // user, drop cached file-system state, and give it back.
    virtual OpResult lockVolume() = 0;
    virtual OpResult dismountVolume() = 0;
    virtual OpResult unlockVolume() = 0;
};

enum class OpenMode : std::uint8_t {
    Commands,  // read/write, for vendor commands and sector I/O
    Query,     // no access rights, for the storage queries only
};

// Opens volumes (by the DriveName a drive was listed with) and device paths.
class DeviceOpener {
public:
    virtual ~DeviceOpener() = default;
    // nullptr when the open fails.
    virtual std::unique_ptr<DeviceHandle> openVolume(std::string_view driveName, OpenMode mode) = 0;
    virtual std::unique_ptr<DeviceHandle> openDevicePath(std::string_view interfacePath) = 0;
};

}  // namespace qv
