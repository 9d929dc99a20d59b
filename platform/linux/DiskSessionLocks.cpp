/*
 * Takes and gives back exclusive flocks on the device nodes of a drive, counted by hold. One map
 * keeps the open descriptors and stat records under the drive name, a second maps each hold id to
 * its drive name. Taking adds to both; releasing removes the hold and closes the descriptors once
 * the drive's count reaches zero. The stat records kept from locking answer later whether a node
 * is covered.
 */
#include "platform/linux/DiskSessionLocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/SysfsBlockInfo.h"

namespace qv::linuxblk {

bool sameNode(const struct stat& a, const struct stat& b) {
    // Block nodes compare by st_rdev, so two paths to one device match though their inodes differ;
    // a block node never matches a plain file.
    if (S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode)) return a.st_rdev == b.st_rdev;
    return !S_ISBLK(a.st_mode) && !S_ISBLK(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void DiskSessionLocks::closeAll(const std::vector<int>& fds) {
    for (const int fd : fds) ::close(fd);  // closing releases the flock
}

namespace {

bool hasDeviceNumber(const struct stat& st, std::uint32_t number) {
    return S_ISBLK(st.st_mode) && packDeviceNumber(major(st.st_rdev), minor(st.st_rdev)) == number;
}

}  // namespace

DiskSessionLocks::Taken DiskSessionLocks::take(const std::string& drive, std::vector<Node> nodes) {
    if (holds_.size() >= kMaxSessionLocks) return {0, EMFILE};
    if (nodes.empty()) return {0, ENODEV};
    auto it = drives_.find(drive);
    // A drive already in the map only gains a hold: its nodes are neither reopened nor compared
    // with the ones passed now.
    if (it == drives_.end()) {
        // One order for every program: no two wait on each other.
        std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.path < b.path; });
        Drive locked;
        for (const Node& node : nodes) {
            // O_NONBLOCK: a unit without a medium (a closed Protected Area) opens too.
            const int fd = ::open(node.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            struct stat st {};
            if (fd < 0 || ::fstat(fd, &st) != 0) {
                // Saved before close, which may overwrite errno.
                const auto error = static_cast<std::uint32_t>(errno);
                if (fd >= 0) ::close(fd);
                closeAll(locked.fds);
                return {0, error};
            }
            // The node opened by path must be the unit enumerated, not whatever
            // was put at that path since.
            if (node.deviceNumber && !hasDeviceNumber(st, *node.deviceNumber)) {
                ::close(fd);
                closeAll(locked.fds);
                return {0, EPERM};
            }
            int rc = 0;
            while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
            if (rc != 0) {
                const auto error = static_cast<std::uint32_t>(errno);
                ::close(fd);
                closeAll(locked.fds);
                return {0, error};
            }
            locked.fds.push_back(fd);
            locked.nodes.push_back(st);
        }
        it = drives_.emplace(drive, std::move(locked)).first;
    }
    ++it->second.holds;
    const std::uint32_t id = nextId_++;
    holds_.emplace(id, drive);
    return {id, 0};
}

bool DiskSessionLocks::release(std::uint32_t id) {
    const auto hold = holds_.find(id);
    if (hold == holds_.end()) return false;
    // Looked up before the erase below, which destroys the name hold->second refers to.
    const auto drive = drives_.find(hold->second);
    holds_.erase(hold);
    // Two takes give ids 1 and 2 and a count of 2; releasing 1 leaves the nodes locked, releasing
    // 2 closes them.
    if (drive != drives_.end() && --drive->second.holds <= 0) {
        closeAll(drive->second.fds);
        drives_.erase(drive);
    }
    return true;
}

void DiskSessionLocks::releaseAll() {
    for (const auto& [name, drive] : drives_) closeAll(drive.fds);
    drives_.clear();
    holds_.clear();
}

bool DiskSessionLocks::covers(const struct stat& node) const {
    for (const auto& [name, drive] : drives_) {
        for (const struct stat& held : drive.nodes) {
            if (sameNode(held, node)) return true;
        }
    }
    return false;
}

}  // namespace qv::linuxblk
