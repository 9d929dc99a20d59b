#pragma once
// Taking a unit away from every other user while the program writes it:
// a mount the desktop made is undone, the unit is claimed exclusively
// (O_EXCL) and an exclusive flock keeps udev and automounters off (the flock
// of this process's drive session lock, when one covers the unit). A unit
// that stays mounted or that another process holds open counts as in use
// (EBUSY), the way a refused lock does.
#include <cstdint>
#include <string>

#include "platform/PassThrough.h"
#include "platform/linux/DiskSessionLocks.h"

namespace qv::linuxblk {

class VolumeLock {
public:
    // path: the device node (or, for tests, a stand-in file); kernelName: the
    // sysfs name whose partitions are looked up for mounts ("" for a stand-in);
    // sessions: the drive session locks of this process (none when null).
    VolumeLock(std::string path, std::string kernelName, const DiskSessionLocks* sessions = nullptr);
    ~VolumeLock();
    VolumeLock(const VolumeLock&) = delete;
    VolumeLock& operator=(const VolumeLock&) = delete;

    OpResult lock();
    // Flushes the buffers of the unit behind fd and, for a block device, asks
    // the kernel to read its partition table again (through the exclusive
    // descriptor while the lock is held, since the kernel refuses a re-read
    // from any other opener of a claimed device).
    OpResult dismount(int fd) const;
    OpResult unlock();
    bool held() const { return fd_ >= 0; }

private:
    OpResult unmountAll();
    std::string path_;
    std::string kernelName_;
    const DiskSessionLocks* sessions_;
    int fd_ = -1;
};

// True when a process other than this one has the file or device open.
bool openedByOtherProcess(const std::string& path);

}  // namespace qv::linuxblk
