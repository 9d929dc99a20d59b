#include "platform/linux/VolumeLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/MountTable.h"
#include "platform/linux/SysfsBlockInfo.h"

namespace qv::linuxblk {

namespace {

bool isDigits(const char* s) {
    if (*s == '\0') return false;
    for (; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9') return false;
    }
    return true;
}

bool processHolds(const std::string& fdDir, const struct stat& target) {
    DIR* dir = opendir(fdDir.c_str());
    if (dir == nullptr) return false;  // gone, or not ours to look at
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        if (!isDigits(entry->d_name)) continue;
        struct stat st {};
        if (fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && sameNode(st, target)) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Writes one word to a sysfs attribute of the unit, when the unit has it.
// Best effort: what the caller reports is the flush and the re-read.
void tellKernel(const std::string& kernelName, const char* attribute, std::string_view word) {
    const std::string device = classPath(kernelName);
    if (device.empty()) return;
    const int fd = open((device + attribute).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t written = write(fd, word.data(), word.size());
    static_cast<void>(written);
    close(fd);
}

// Makes the kernel read a SCSI unit's capacity again; units of other kinds
// have no such attribute and keep theirs.
void rescanCapacity(const std::string& kernelName) { tellKernel(kernelName, "/device/rescan", "1"); }

// A "change" event for the unit, as udevadm trigger sends: udev probes it again.
void announceChange(const std::string& kernelName) { tellKernel(kernelName, "/uevent", "change"); }

}  // namespace

bool openedByOtherProcess(const std::string& path) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) return false;
    const std::string self = std::to_string(getpid());
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(proc)) {
        if (!isDigits(entry->d_name) || self == entry->d_name) continue;
        if (processHolds(std::string("/proc/") + entry->d_name + "/fd", target)) {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

VolumeLock::VolumeLock(std::string path, std::string kernelName, const DiskSessionLocks* sessions, BusyWait wait,
                       std::string mountUser)
    : path_(std::move(path)),
      kernelName_(std::move(kernelName)),
      mountUser_(std::move(mountUser)),
      wait_(wait),
      sessions_(sessions) {}

VolumeLock::~VolumeLock() { unlock(); }

OpResult VolumeLock::unmountAll() {
    if (kernelName_.empty()) return OpResult::success();
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    const auto points = mountPointsOf(parseMountInfo(text.str()), deviceAndPartitionNumbers(kernelName_));
    // A mount made by root, by another user or anywhere but the client's
    // media folder is not the client's to take away: the unit is in use.
    for (const auto& point : points) {
        if (!isUsersMediaMount(point, mountUser_)) return OpResult::failure(EBUSY);
    }
    for (const auto& point : points) {
        if (umount2(point.c_str(), UMOUNT_NOFOLLOW) != 0) {
            const int err = errno;
            return OpResult::failure(err == EINVAL ? EBUSY : static_cast<std::uint32_t>(err));
        }
    }
    return OpResult::success();
}

OpResult VolumeLock::lock(int sameNodeAs) {
    if (held()) return OpResult::success();
    struct stat expected {};
    if (sameNodeAs >= 0 && fstat(sameNodeAs, &expected) != 0)
        return OpResult::failure(static_cast<std::uint32_t>(errno));
    if (const OpResult unmounted = unmountAll(); !unmounted.ok) return unmounted;
    if (heldElsewhere()) return OpResult::failure(EBUSY);
    // O_EXCL on a block device fails while it is mounted or claimed by another.
    const int fd = open(path_.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return OpResult::failure(static_cast<std::uint32_t>(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || (sameNodeAs >= 0 && !sameNode(st, expected))) {
        // The path leads elsewhere now (a node put there since the unit was opened).
        close(fd);
        return OpResult::failure(EPERM);
    }
    // The drive session lock of this process holds the node's flock already:
    // asking again through this descriptor would only meet our own lock.
    const bool flockedAlready = sessions_ != nullptr && sessions_->covers(st);
    if (!flockedAlready && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        return OpResult::failure(err == EWOULDBLOCK ? EBUSY : static_cast<std::uint32_t>(err));
    }
    fd_ = fd;
    return OpResult::success();
}

bool udevBusy() {
    udev* context = udev_new();
    if (context == nullptr) return false;
    udev_queue* queue = udev_queue_new(context);
    const bool busy = queue != nullptr && udev_queue_get_queue_is_empty(queue) == 0;
    udev_queue_unref(queue);
    udev_unref(context);
    return busy;
}

bool VolumeLock::heldElsewhere() const {
    int quiet = 0;
    for (int attempt = 0;; ++attempt) {
        if (!openedByOtherProcess(path_)) return false;
        if (!udevBusy()) ++quiet;
        if (quiet > wait_.retries || attempt >= wait_.udevRetries) return true;
        std::this_thread::sleep_for(wait_.interval);
    }
}

OpResult VolumeLock::dismount(int fd) {
    if (fd < 0) return OpResult::failure(EBADF);
    struct stat st {};
    if (fstat(fd, &st) != 0) return OpResult::failure(static_cast<std::uint32_t>(errno));
    if (fsync(fd) != 0) return OpResult::failure(static_cast<std::uint32_t>(errno));
    if (S_ISBLK(st.st_mode)) {
        if (ioctl(fd, BLKFLSBUF, 0) != 0) return OpResult::failure(static_cast<std::uint32_t>(errno));
        announce_ = held();
        rescanCapacity(kernelName_);
        // A unit without a partition table answers EINVAL; the flush above is what counts.
        if (ioctl(held() ? fd_ : fd, BLKRRPART, 0) != 0 && errno != EINVAL) {
            return OpResult::failure(static_cast<std::uint32_t>(errno));
        }
    }
    return OpResult::success();
}

OpResult VolumeLock::unlock() {
    if (!held()) return OpResult::success();
    flock(fd_, LOCK_UN);
    const int rc = close(fd_);
    fd_ = -1;
    if (announce_) announceChange(kernelName_);
    announce_ = false;
    return rc == 0 ? OpResult::success() : OpResult::failure(static_cast<std::uint32_t>(errno));
}

}  // namespace qv::linuxblk
