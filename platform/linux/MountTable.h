#pragma once
// Reading the kernel's table of mounts (/proc/self/mountinfo) to find where a
// block device or one of its partitions is mounted.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::linuxblk {

struct MountEntry {
    std::uint32_t deviceNumber = 0;  // packed as packDeviceNumber does
    std::string mountPoint;          // with the table's octal escapes decoded
};

// Parses mountinfo text; lines that do not have the expected fields are skipped.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// Mount points, deepest first, of every entry whose device is one of numbers.
std::vector<std::string> mountPointsOf(const std::vector<MountEntry>& mounts,
                                       const std::vector<std::uint32_t>& numbers);

// True when mountPoint is a folder the desktop mounts removable media in for
// user: one below /media/<user>/ or /run/media/<user>/. A mount anywhere else
// (root's, another user's, a bind mount) is not that user's to undo. An empty
// user owns no mount.
bool isUsersMediaMount(std::string_view mountPoint, std::string_view user);

}  // namespace qv::linuxblk
