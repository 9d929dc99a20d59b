#pragma once
// One conversation with a drive: its volume opened for commands through
// DriveName, with the command context every vendor command needs. The handle
// lives as long as the session object, which never outlives one event handler.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "areamap/AreaMap.h"
#include "device/CommandContext.h"
#include "operations/DriveFailure.h"
#include "operations/DriveServices.h"
#include "operations/FaultRecordingHandle.h"

namespace qv {

class DriveSession {
public:
    // nullptr when the drive has no volume name or the volume does not open.
    static std::unique_ptr<DriveSession> open(const DriveServices& services, const DeviceEntry& device);

    DriveSession(const DriveSession&) = delete;
    DriveSession& operator=(const DriveSession&) = delete;

    CommandContext& context() { return context_; }
    const DeviceEntry& device() const { return device_; }
    std::uint8_t commandSet() const { return device_.CommandSetIndex; }

    void openHandshake();   // RunHandshake 0x80
    void closeHandshake();  // RunHandshake 0x81

    // ReadCapacity and ReadAreaTableSector, each into a zero-filled 512-byte
    // buffer (a failed read leaves zeros). False when the capacity reply was
    // not read, or the drive went away before the table was; a table the drive
    // refused stays zeros and reads as needing setup.
    bool readAreaReplies(std::span<std::uint8_t, 512> capacityReply, std::span<std::uint8_t, 512> tableSector);

    // The last command of this session that did not end GOOD, as the
    // transport saw it (a retried command that then succeeded leaves it set).
    const std::optional<DeviceFault>& lastFault() const;
    // A device error for step, with the last fault; DriveGone when that fault
    // says the unit went away.
    DriveFailure failure(std::string step) const;

private:
    DriveSession(std::unique_ptr<DeviceHandle> handle, const DriveServices& services, const DeviceEntry& device);

public:
    ~DriveSession();

private:
    std::unique_ptr<FaultRecordingHandle> handle_;
    CommandContext context_;
    const DeviceEntry& device_;
};

// Parses the two replies into map. When the capacity reply was not read, the
// map says the drive did not answer (allocation unit 0).
void takeAreaReplies(AreaMap& map, bool answered, std::span<const std::uint8_t, 512> capacityReply,
                     std::span<const std::uint8_t, 512> tableSector, const Tag4& vendorSignature);

// The area-map refresh every page starts with: a session of its own that
// re-reads the capacity reply and the area table into map. False when the
// volume does not open (the map is then untouched); a read the drive refused
// leaves the allocation unit 0, which every page takes for a drive that does
// not answer.
bool refreshAreaMap(const DriveServices& services, const DeviceEntry& device, AreaMap& map);

// Whether the drive's table is sound (SoundTableAreas) and the units the
// controller presents have the sizes it gives: the Free Area unit the space
// below the Protected Area, the Protected Area unit (when it answers, that is
// while it is open) the Protected Area's size. A setup that stopped between
// its writes, or a damaged or unreadable table, leaves them disagreeing; such
// a drive must be divided again before anything else is done with it.
enum class LayoutCheck : std::uint8_t {
    Matches,
    Disagrees,
    Unknown,  // the drive gave no allocation unit, or no unit told its size
};
LayoutCheck checkAreaLayout(const DriveServices& services, const DeviceEntry& device, const AreaMap& map);

// The volume-in-use test: true when the volume opens and refuses to be
// locked as busy (held open by another program, or mounted and busy). A volume that
// does not open (a locked Protected Area) is not in use. The lock is given
// back at once.
bool volumeInUse(const DriveServices& services, const std::string& volume);

// The drive's command volume no longer opens: it was pulled out.
bool driveGone(const DriveServices& services, const DeviceEntry& device);

// Asks the unit behind the volume to write its cache to the medium
// (SYNCHRONIZE CACHE); nothing when it does not open.
void flushVolume(const DriveServices& services, const std::string& volume);

}  // namespace qv
