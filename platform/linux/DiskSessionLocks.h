#pragma once
// The drive session locks quenvault-helper holds for its client: for each
// locked drive an exclusive BSD flock on the whole-disk device node of every
// unit of the drive (udev and the disk tools keep off a node so locked, and
// another program's helper cannot take the drive). A drive the client holds
// already is taken again at once; the nodes stay locked until the client has
// given back every hold, or until the helper ends.
//
// The volume lock of a unit (VolumeLock) takes its own flock on the unit's
// node; while a session lock of this process covers that node, the flock is
// held already and the volume lock does not ask for it again.
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::linuxblk {

inline constexpr std::size_t kMaxSessionLocks = 16;  // holds at once, over all drives

class DiskSessionLocks {
public:
    DiskSessionLocks() = default;
    ~DiskSessionLocks() { releaseAll(); }
    DiskSessionLocks(const DiskSessionLocks&) = delete;
    DiskSessionLocks& operator=(const DiskSessionLocks&) = delete;

    struct Taken {
        std::uint32_t id = 0;     // the hold, when error is 0
        std::uint32_t error = 0;  // EWOULDBLOCK: another program holds a node; EMFILE: too many holds
    };
    // A unit's device node, and the device number enumerated for it.
    struct Node {
        std::string path;
        // When set, what opens at path must be a block device with this number,
        // or nothing is taken (EPERM); unset only for stand-in files.
        std::optional<std::uint32_t> deviceNumber;
    };
    // drive: what the nodes belong to (the USB device); nodes: its units'
    // device nodes. All of them are locked, in name order, or none is.
    Taken take(const std::string& drive, std::vector<Node> nodes);
    // False for an id that is not held.
    bool release(std::uint32_t id);
    void releaseAll();

    // True when a held lock covers the node (the device for a block device
    // node, the file otherwise).
    bool covers(const struct stat& node) const;
    std::size_t holds() const { return holds_.size(); }

private:
    struct Drive {
        std::vector<int> fds;
        std::vector<struct stat> nodes;
        int holds = 0;
    };
    static void closeAll(const std::vector<int>& fds);

    std::map<std::string, Drive> drives_;
    std::map<std::uint32_t, std::string> holds_;
    std::uint32_t nextId_ = 1;
};

// Same node: the same device for block device nodes, the same file otherwise.
bool sameNode(const struct stat& a, const struct stat& b);

}  // namespace qv::linuxblk
