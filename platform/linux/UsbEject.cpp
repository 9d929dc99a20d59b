/*
 * Ejects a whole USB device, with all the units on it, given the instance number of its parent
 * path. ejectUnitsOf gathers the units and then takes one of two ways: udisksctl when it is
 * installed, otherwise the device's "remove" file in sysfs. The sysfs way does its own checks for
 * mounts and open handles and flushes the units first. Results carry errno values.
 */
#include "platform/linux/UsbEject.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/linux/MountTable.h"
#include "platform/linux/SysfsBlockInfo.h"
#include "platform/linux/VolumeLock.h"

namespace qv::linuxudev {

namespace {

constexpr const char* kUdisksCtl = "/usr/bin/udisksctl";

std::string mountInfoText() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A unit is in use when the disk or one of its partitions is mounted, or when another process
// holds its device node open.
bool unitInUse(const BlockUnit& unit, const std::vector<linuxblk::MountEntry>& mounts) {
    if (!mountPointsOf(mounts, linuxblk::deviceAndPartitionNumbers(unit.kernelName)).empty()) return true;
    return linuxblk::openedByOtherProcess(unit.devnode);
}

// "/remove" is appended to the path and written to, so it must lie below /sys/devices/ and must
// not climb out through a ".." part.
bool safeSysfsDevicePath(const std::string& path) {
    return path.starts_with("/sys/devices/") && path.find("/../") == std::string::npos && !path.ends_with("/..");
}

// The order matters: all units are checked before the first is touched, then flushed, then the
// device is removed. One busy unit stops the eject, because the removal takes its neighbours
// along. units must not be empty.
OpResult removeThroughSysfs(const std::vector<const BlockUnit*>& units) {
    const auto mounts = linuxblk::parseMountInfo(mountInfoText());
    for (const BlockUnit* unit : units) {
        if (unitInUse(*unit, mounts)) return OpResult::failure(EBUSY);
    }
    for (const BlockUnit* unit : units) {
        // O_NONBLOCK lets a drive without a medium be opened. A unit that cannot be opened is
        // passed over, as the flush is a best effort.
        const int fd = open(unit->devnode.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
    }
    // The units were chosen by the same parent instance, so the first one's path stands for them
    // all.
    const std::string usbPath = units.front()->parentSyspath;
    if (!safeSysfsDevicePath(usbPath)) return OpResult::failure(EINVAL);
    const int fd = open((usbPath + "/remove").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return OpResult::failure(static_cast<std::uint32_t>(errno));
    const bool written = write(fd, "1", 1) == 1;
    // Saved at once, since close may overwrite errno.
    const int err = errno;
    close(fd);
    return written ? OpResult::success() : OpResult::failure(static_cast<std::uint32_t>(err));
}

}  // namespace

// Runs a program and waits for it. The result is its exit status, or -1 when it could not be
// started or waited for, or was ended by a signal. argv[0] must be a full path, because
// posix_spawn does not search PATH.
int runProgram(const std::vector<const char*>& argv) {
    if (argv.empty() || argv.front() == nullptr) return -1;
    std::vector<char*> args;
    for (const char* a : argv) args.push_back(const_cast<char*>(a));
    args.push_back(nullptr);
    // The child must not touch this process's standard streams (the helper's
    // protocol runs over them), and gets a fixed, minimal environment.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char pathVar[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char* env[] = {pathVar, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A signal to this process can interrupt the wait; trying again keeps the child's status from
    // being lost.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

OpResult ejectUnitsOf(const std::vector<BlockUnit>& units, std::uint32_t parentInstance) {
    std::vector<const BlockUnit*> mine;
    for (const auto& unit : units) {
        // The caller knows the device only by the hash of its path, so each unit's parent path is
        // hashed again and compared. mine points into units, which must outlive it.
        if (unit.usb && instanceNumber(unit.parentSyspath) == parentInstance) mine.push_back(&unit);
    }
    if (mine.empty()) return OpResult::failure(ENODEV);
    if (access(kUdisksCtl, X_OK) == 0) {
        // power-off acts on the whole drive, so one unit's node is enough. With no user
        // interaction allowed, it fails where it would have to ask for a password.
        const int status =
            runProgram({kUdisksCtl, "power-off", "--no-user-interaction", "-b", mine.front()->devnode.c_str()});
        // Any status but 0 is told as EBUSY, whatever the cause, and the sysfs way is not tried
        // after it.
        return status == 0 ? OpResult::success() : OpResult::failure(EBUSY);
    }
    return removeThroughSysfs(mine);
}

}  // namespace qv::linuxudev
