/*
 * Writes the program file, and a configuration file if there is one, into the root directory of a
 * volume by sending sector commands to the opened unit. copyProgramFile locks the volume, puts a
 * verifying layer over the sector device and leaves the file system work to
 * placeProgramFileInRoot. The handle records command faults, so that a failed write can be
 * explained afterwards.
 */
#include "app/DeviceProgramInstaller.h"

#include <memory>

#include "device/CommandContext.h"
#include "device/Transport.h"
#include "format/BlockDevice.h"
#include "format/DirectoryEntries.h"
#include "format/RootFilePlacement.h"
#include "format/SectorWriter.h"
#include "operations/FaultRecordingHandle.h"

namespace qv {
namespace {

// Commands count in whole sectors, so a partial one is refused instead of being rounded. The upper
// bound also limits the sector count that is narrowed to 16 bits below.
bool wholeSectors(std::span<const std::uint8_t> data) {
    return !data.empty() && data.size() % kSectorBytes == 0 && data.size() <= kChunkBytes;
}

// Block I/O on an opened unit with READ(10) and WRITE(10).
class HandleBlockDevice final : public format::BlockDevice {
public:
    explicit HandleBlockDevice(CommandContext& ctx) : ctx_(ctx) {}

    std::optional<std::uint64_t> blockCount() override {
        const std::optional<std::int64_t> bytes = ctx_.handle.queryLength();
        if (!bytes || *bytes < 0) return std::nullopt;
        // The division drops an incomplete sector at the end of the unit.
        return static_cast<std::uint64_t>(*bytes) / kSectorBytes;
    }
    bool readBlocks(std::uint32_t lba, std::span<std::uint8_t> data) override {
        if (!wholeSectors(data)) return false;
        return ReadBlocks(ctx_, data, lba, static_cast<std::uint16_t>(data.size() / kSectorBytes));
    }
    bool writeBlocks(std::uint32_t lba, std::span<const std::uint8_t> data) override {
        if (!wholeSectors(data)) return false;
        return WriteBlocks(ctx_, data, lba, static_cast<std::uint16_t>(data.size() / kSectorBytes));
    }

private:
    CommandContext& ctx_;
};

}  // namespace

bool DeviceProgramInstaller::copyProgramFile(const std::string& volumeName, std::string_view targetName) {
    // The directory entries carry one fixed long name.
    lastWriteFailure_.reset();
    if (volumeName.empty() || targetName != format::kProgramFileName) return false;
    std::unique_ptr<DeviceHandle> opened = opener_.openVolume(volumeName, OpenMode::Commands);
    if (!opened) return false;
    FaultRecordingHandle handle(std::move(opened));
    if (!handle.lockVolume().ok) return false;  // the handle closes on return

    CommandContext ctx{handle, clock_, config_};
    HandleBlockDevice device(ctx);
    format::VerifiedBlockDevice verified(device);
    const format::PlaceResult placed =
        format::placeProgramFileInRoot(verified, file_, format::localNow(clock_, utcOffsetSeconds_), configFile_);
    // Dismounting makes the system discard what it had cached of the file system, which was
    // changed beneath it. It happens while the lock is still held, and also after a failed
    // placement, which may have written some sectors.
    handle.dismountVolume();
    handle.unlockVolume();
    if (placed.error == format::PlaceError::Write) {
        // A write the drive took but did not keep names no command; a refused one names its own.
        lastWriteFailure_ = WriteFailure{verified.mismatched() ? std::nullopt : handle.lastFault()};
    }
    return placed.ok();
}

}  // namespace qv
