#include "operations/DriveSession.h"

#include <cerrno>

#include <algorithm>
#include <array>

#include "device/Transport.h"
#include "device/VendorCommands.h"

namespace qv {

std::unique_ptr<DriveSession> DriveSession::open(const DriveServices& services, const DeviceEntry& device) {
    if (device.DriveName.empty()) return nullptr;
    std::unique_ptr<DeviceHandle> handle = services.opener.openVolume(device.DriveName, OpenMode::Commands);
    if (!handle) return nullptr;
    return std::unique_ptr<DriveSession>(new DriveSession(std::move(handle), services, device));
}

DriveSession::DriveSession(std::unique_ptr<DeviceHandle> handle, const DriveServices& services,
                           const DeviceEntry& device)
    : handle_(std::make_unique<FaultRecordingHandle>(std::move(handle))),
      context_{*handle_, services.clock, services.config},
      device_(device) {}

DriveSession::~DriveSession() = default;

const std::optional<DeviceFault>& DriveSession::lastFault() const { return handle_->lastFault(); }

DriveFailure DriveSession::failure(std::string step) const {
    return DriveFailure::device(std::move(step), handle_->lastFault());
}

void DriveSession::openHandshake() { RunHandshake(context_, device_, kSessionOpen); }

void DriveSession::closeHandshake() { RunHandshake(context_, device_, kSessionClose); }

bool DriveSession::readAreaReplies(std::span<std::uint8_t, 512> capacityReply,
                                   std::span<std::uint8_t, 512> tableSector) {
    std::fill(capacityReply.begin(), capacityReply.end(), std::uint8_t{0});
    std::fill(tableSector.begin(), tableSector.end(), std::uint8_t{0});
    const bool capacityRead = ReadCapacity(context_, capacityReply, capacityReply.size(), commandSet());
    // A table the drive does not give stays zeros: no signature, so the drive
    // reads as needing setup, never as one without a Protected Area. A drive
    // pulled out between the two reads did not answer: its table is not damaged.
    if (!ReadAreaTableSector(context_, tableSector, tableSector.size(), commandSet()) && lastFault() &&
        unitWentAway(*lastFault())) {
        return false;
    }
    return capacityRead;
}

void takeAreaReplies(AreaMap& map, bool answered, std::span<const std::uint8_t, 512> capacityReply,
                     std::span<const std::uint8_t, 512> tableSector, const Tag4& vendorSignature) {
    ParseAreaMap(map, capacityReply, tableSector, vendorSignature);
    if (answered) return;
    map.allocationUnit = 0;
    map.allocationUnitMiB = 0;
}

bool refreshAreaMap(const DriveServices& services, const DeviceEntry& device, AreaMap& map) {
    std::unique_ptr<DriveSession> session = DriveSession::open(services, device);
    if (!session) return false;
    std::array<std::uint8_t, 512> capacityReply{};
    std::array<std::uint8_t, 512> tableSector{};
    session->openHandshake();
    const bool answered = session->readAreaReplies(capacityReply, tableSector);
    takeAreaReplies(map, answered, capacityReply, tableSector, services.config.vendorSignature);
    session->closeHandshake();
    return true;
}

namespace {

// The unit's size as it answers READ CAPACITY; nullopt when it does not open or answer.
std::optional<std::uint32_t> unitSectors(const DriveServices& services, const std::string& volume) {
    if (volume.empty()) return std::nullopt;
    std::unique_ptr<DeviceHandle> handle = services.opener.openVolume(volume, OpenMode::Commands);
    if (!handle) return std::nullopt;
    CommandContext ctx{*handle, services.clock, services.config};
    return ReadUnitCapacity(ctx);
}

}  // namespace

LayoutCheck checkAreaLayout(const DriveServices& services, const DeviceEntry& device, const AreaMap& map) {
    // A drive that answered with a table the program cannot work with (damaged,
    // unreadable or never written) is divided anew before anything else.
    const std::optional<TableAreas> areas = SoundTableAreas(map, services.config.vendorSignature);
    if (!areas) return map.allocationUnit == 0 ? LayoutCheck::Unknown : LayoutCheck::Disagrees;
    const std::optional<std::uint32_t> free = unitSectors(services, device.PublicDriveName);
    const std::optional<std::uint32_t> secured = unitSectors(services, device.SecuredDriveName);
    if (!free && !secured) return LayoutCheck::Unknown;
    if (free && *free != areas->freeSectors()) return LayoutCheck::Disagrees;
    if (secured && *secured != areas->protectedSectors) return LayoutCheck::Disagrees;
    return LayoutCheck::Matches;
}

bool driveGone(const DriveServices& services, const DeviceEntry& device) {
    return device.DriveName.empty() || !services.opener.openVolume(device.DriveName, OpenMode::Commands);
}

void flushVolume(const DriveServices& services, const std::string& volume) {
    if (volume.empty()) return;
    std::unique_ptr<DeviceHandle> handle = services.opener.openVolume(volume, OpenMode::Commands);
    if (!handle) return;
    CommandContext ctx{*handle, services.clock, services.config};
    SynchronizeUnitCache(ctx);
}

bool volumeInUse(const DriveServices& services, const std::string& volume) {
    if (volume.empty()) return false;
    std::unique_ptr<DeviceHandle> handle = services.opener.openVolume(volume, OpenMode::Commands);
    if (!handle) return false;
    const OpResult locked = handle->lockVolume();
    handle.reset();                                // closing releases the lock at once
    return !locked.ok && locked.osError == EBUSY;  // any other failure is the drive's, told where it is used
}

}  // namespace qv
