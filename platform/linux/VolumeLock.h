#pragma once
// Taking a unit away from every other user while the program writes it:
// a mount the desktop made for the client's user is undone (a unit that
// carries any other mount counts as in use), the unit is claimed exclusively
// (O_EXCL) and an exclusive flock keeps udev and automounters off (the flock
// of this process's drive session lock, when one covers the unit). A unit
// that stays mounted or that another process holds open counts as in use
// (EBUSY), the way a refused lock does. The claim is read-only: closing a
// unit opened for writing makes udev probe it, which only a unit that was
// written needs; a unit dismounted under the lock is announced to udev as
// changed when the lock is released, so udev reads its new file system.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/PassThrough.h"
#include "platform/linux/DiskSessionLocks.h"

namespace qv::linuxblk {

// How long lock() waits for another process to let go of the unit before it
// counts as in use. udev probes a unit each time a program closes it after
// opening it for writing (the lock's own descriptor included), so a unit that
// was just formatted or checked is held by udev's probe for a moment: the
// lock waits `retries` intervals, and longer (up to `udevRetries`) while udev
// still has events in hand.
struct BusyWait {
    int retries = 20;
    int udevRetries = 150;
    std::chrono::milliseconds interval{100};
};

// True while udev has device events queued or in work (its probes included).
bool udevBusy();

class VolumeLock {
public:
    // path: the device node (or, for tests, a stand-in file); kernelName: the
    // sysfs name whose partitions are looked up for mounts ("" for a stand-in);
    // sessions: the drive session locks of this process (none when null);
    // mountUser: the user the lock works for, whose desktop mounts of the unit
    // (isUsersMediaMount) it may undo ("" for none: any mount keeps the unit
    // in use).
    VolumeLock(std::string path, std::string kernelName, const DiskSessionLocks* sessions = nullptr, BusyWait wait = {},
               std::string mountUser = {});
    ~VolumeLock();
    VolumeLock(const VolumeLock&) = delete;
    VolumeLock& operator=(const VolumeLock&) = delete;

    // sameNodeAs: a descriptor of the node the caller opened and checked (a
    // handle's own); the node the lock opens by path again must be that node,
    // the same device for a block device, or the lock is refused (EPERM). -1
    // when there is none to compare with.
    OpResult lock(int sameNodeAs = -1);
    // Flushes the buffers of the unit behind fd and, for a block device, asks
    // the kernel to read its capacity again (a SCSI unit's size follows the
    // drive's area layout, which the program may just have changed) and its
    // partition table (through the exclusive descriptor while the lock is
    // held, since the kernel refuses a re-read from any other opener of a
    // claimed device).
    OpResult dismount(int fd);
    OpResult unlock();
    bool held() const { return fd_ >= 0; }

private:
    OpResult unmountAll();
    bool heldElsewhere() const;
    std::string path_;
    std::string kernelName_;
    std::string mountUser_;
    BusyWait wait_;
    const DiskSessionLocks* sessions_;
    int fd_ = -1;
    bool announce_ = false;  // dismounted under the lock: tell udev at the release
};

// True when a process other than this one has the file or device open.
bool openedByOtherProcess(const std::string& path);

}  // namespace qv::linuxblk
