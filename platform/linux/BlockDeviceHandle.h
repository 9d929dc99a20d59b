#pragma once
// DeviceHandle over a Linux block device: commands through SG_IO, storage
// queries through the descriptor and sysfs, and the volume lock.
#include <memory>
#include <string>

#include "platform/PassThrough.h"
#include "platform/linux/VolumeLock.h"

namespace qv::linuxblk {

class BlockDeviceHandle final : public DeviceHandle {
public:
    // Opens path for commands (read-only: SG_IO needs no more for the helper,
    // which holds CAP_SYS_RAWIO). kernelName names the sysfs entry ("sdb");
    // empty for a stand-in file. sessions: the drive session locks of this
    // process, which the volume lock leaves alone (none when null). mountUser:
    // the user whose desktop mounts of the unit the volume lock may undo (""
    // for none). nullptr when the open fails; errno then tells why.
    static std::unique_ptr<BlockDeviceHandle> open(const std::string& path, const std::string& kernelName,
                                                   const DiskSessionLocks* sessions = nullptr,
                                                   const std::string& mountUser = {});
    ~BlockDeviceHandle() override;

    ScsiOutcome execute(const ScsiRequest& request) override;
    std::optional<std::uint32_t> queryBusType() override;
    std::optional<std::array<std::uint8_t, 8>> queryScsiAddress() override;
    std::optional<std::uint32_t> queryDeviceNumber() override;
    std::optional<std::int64_t> queryLength() override;
    OpResult lockVolume() override;
    OpResult dismountVolume() override;
    OpResult unlockVolume() override;

private:
    BlockDeviceHandle(int fd, const std::string& path, const std::string& kernelName, const DiskSessionLocks* sessions,
                      const std::string& mountUser);
    int fd_;
    std::string kernelName_;
    VolumeLock lock_;
};

// A handle opened without access rights: it answers the storage queries from
// sysfs and refuses commands and volume control (EBADF).
class QueryOnlyHandle final : public DeviceHandle {
public:
    explicit QueryOnlyHandle(std::string kernelName) : kernelName_(std::move(kernelName)) {}
    ScsiOutcome execute(const ScsiRequest&) override;
    std::optional<std::uint32_t> queryBusType() override;
    std::optional<std::array<std::uint8_t, 8>> queryScsiAddress() override;
    std::optional<std::uint32_t> queryDeviceNumber() override;
    std::optional<std::int64_t> queryLength() override;
    OpResult lockVolume() override;
    OpResult dismountVolume() override;
    OpResult unlockVolume() override;

private:
    std::string kernelName_;
};

}  // namespace qv::linuxblk
