#pragma once
// An emulated drive kept in files: IMAGE holds the medium (sector s at byte
// s x 512, sparse), IMAGE.state the controller state, IMAGE.log (optional)
// one line per command. Every command runs under an exclusive lock on the
// state file (ImageFile.h), so several programs can share one plugged drive
// and always see one consistent controller. The drive session lock on the same
// file (one program's whole workflow) is of another kind: commands do not
// wait for it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/CommandLog.h"
#include "emulator/Controller.h"
#include "emulator/DriveState.h"
#include "emulator/ImageFile.h"
#include "platform/PassThrough.h"
#include "util/Config.h"

namespace qv::emu {

struct CreateOptions {
    std::uint64_t sizeBytes = 0;  // the whole medium; a multiple of 512
    DriveKind kind = DriveKind::Supported;
    std::string model = "QM517";
    std::uint8_t versionMajor = 2;
    std::uint8_t versionMinor = 0;
    std::uint8_t handshakeLevel = 2;
    bool flashStatusBit = false;
    std::uint32_t allocationUnit = 8192;  // sectors
    std::string usbVendorId;              // empty: from the configuration
    std::string usbProductId;
    std::string serial;  // empty: derived from the image
    bool logToFile = false;
};

struct DriveResult {
    bool ok = false;
    std::string error;
};

std::string statePath(const std::string& imagePath);
std::string logPath(const std::string& imagePath);

// Makes a factory-fresh drive (and powers it on). Replaces existing files.
DriveResult createDrive(const std::string& imagePath, const CreateOptions& options, const Config& config);

class ImageDrive {
public:
    // nullptr with *error set when the image or its state cannot be opened.
    static std::unique_ptr<ImageDrive> open(const std::string& imagePath, const Config& config, std::string* error);
    // How many times this process has asked open for a drive so far, whatever
    // came of it: what a host's discovery or workflow costs in image opens.
    static std::uint64_t opensSoFar();
    ~ImageDrive();
    ImageDrive(const ImageDrive&) = delete;
    ImageDrive& operator=(const ImageDrive&) = delete;

    // One command to one unit, applied under the state file's lock.
    ScsiOutcome execute(Unit unit, const ScsiRequest& request) { return run(unit, request).outcome; }
    // The same, with the controller's account of the data it moved.
    CommandResult run(Unit unit, const ScsiRequest& request);

    // Reads the state under a shared lock; nullopt when it cannot be read.
    std::optional<DriveState> snapshot() const;
    // Changes the state under the exclusive lock (test hooks, power cycle).
    DriveResult update(const std::function<void(DriveState&)>& change);
    // Powers the drive off and on.
    DriveResult replug() { return update(powerOn); }

    // Reads whole sectors of the medium without going through the controller.
    bool readMedium(std::uint64_t sector, std::span<std::uint8_t> out) const;

    // Test hook for a handle's volume lock: records the attempt like a
    // command and applies faults and units in use.
    OpResult lockUnit(Unit unit);

    const std::vector<CommandLogEntry>& commandLog() const { return log_; }
    void clearCommandLog() { log_.clear(); }
    const std::string& imagePath() const { return imagePath_; }

private:
    ImageDrive(std::string imagePath, std::unique_ptr<ImageFile> image, std::unique_ptr<ImageFile> state,
               const Config& config);
    std::optional<DriveState> readStateLocked() const;
    bool writeStateLocked(const DriveState& state);
    void record(const DriveState& state, const CommandLogEntry& entry);

    std::string imagePath_;
    std::unique_ptr<ImageFile> image_;
    std::unique_ptr<ImageFile> state_;
    Config config_;
    std::vector<CommandLogEntry> log_;
};

}  // namespace qv::emu
