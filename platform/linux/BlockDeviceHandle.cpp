#include "platform/linux/BlockDeviceHandle.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/SgIo.h"
#include "platform/linux/SysfsBlockInfo.h"

namespace qv::linuxblk {

std::unique_ptr<BlockDeviceHandle> BlockDeviceHandle::open(const std::string& path, const std::string& kernelName,
                                                           const DiskSessionLocks* sessions,
                                                           const std::string& mountUser) {
    // O_NONBLOCK lets a unit without a medium (a closed protected area) open
    // for commands. Read-only is enough: the helper holds CAP_SYS_RAWIO, which
    // lets SG_IO send any command whatever the open mode; and a descriptor
    // opened for writing makes udev probe the unit again each time it closes
    // (its watch on block devices), which then holds the unit open for a while.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    return std::unique_ptr<BlockDeviceHandle>(new BlockDeviceHandle(fd, path, kernelName, sessions, mountUser));
}

BlockDeviceHandle::BlockDeviceHandle(int fd, const std::string& path, const std::string& kernelName,
                                     const DiskSessionLocks* sessions, const std::string& mountUser)
    : fd_(fd), kernelName_(kernelName), lock_(path, kernelName, sessions, BusyWait{}, mountUser) {}

BlockDeviceHandle::~BlockDeviceHandle() {
    lock_.unlock();
    ::close(fd_);
}

ScsiOutcome BlockDeviceHandle::execute(const ScsiRequest& request) {
    std::array<std::uint8_t, 32> sense{};
    sg_io_hdr_t header{};
    if (!linuxsg::buildSgIoHeader(request, sense, header)) return ScsiOutcome::failedCall(EINVAL);
    if (ioctl(fd_, SG_IO, &header) != 0) return ScsiOutcome::failedCall(static_cast<std::uint32_t>(errno));
    return linuxsg::classifySgIoResult(header);
}

std::optional<std::uint32_t> BlockDeviceHandle::queryBusType() {
    return kernelName_.empty() ? std::nullopt : busTypeOf(kernelName_);
}

std::optional<std::array<std::uint8_t, 8>> BlockDeviceHandle::queryScsiAddress() {
    return kernelName_.empty() ? std::nullopt : scsiAddressOf(kernelName_);
}

std::optional<std::uint32_t> BlockDeviceHandle::queryDeviceNumber() {
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
    return packDeviceNumber(major(st.st_rdev), minor(st.st_rdev));
}

std::optional<std::int64_t> BlockDeviceHandle::queryLength() {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return std::nullopt;
    if (S_ISREG(st.st_mode)) return static_cast<std::int64_t>(st.st_size);
    std::uint64_t bytes = 0;
    if (!S_ISBLK(st.st_mode) || ioctl(fd_, BLKGETSIZE64, &bytes) != 0 || bytes > INT64_MAX) return std::nullopt;
    return static_cast<std::int64_t>(bytes);
}

// The lock opens the unit by path again: it must find the node this handle has open.
OpResult BlockDeviceHandle::lockVolume() { return lock_.lock(fd_); }
OpResult BlockDeviceHandle::dismountVolume() { return lock_.dismount(fd_); }
OpResult BlockDeviceHandle::unlockVolume() { return lock_.unlock(); }

ScsiOutcome QueryOnlyHandle::execute(const ScsiRequest&) { return ScsiOutcome::failedCall(EBADF); }
std::optional<std::uint32_t> QueryOnlyHandle::queryBusType() { return busTypeOf(kernelName_); }
std::optional<std::array<std::uint8_t, 8>> QueryOnlyHandle::queryScsiAddress() { return scsiAddressOf(kernelName_); }
std::optional<std::uint32_t> QueryOnlyHandle::queryDeviceNumber() { return deviceNumberOf(kernelName_); }
std::optional<std::int64_t> QueryOnlyHandle::queryLength() { return lengthOf(kernelName_); }
OpResult QueryOnlyHandle::lockVolume() { return OpResult::failure(EBADF); }
OpResult QueryOnlyHandle::dismountVolume() { return OpResult::failure(EBADF); }
OpResult QueryOnlyHandle::unlockVolume() { return OpResult::failure(EBADF); }

}  // namespace qv::linuxblk
