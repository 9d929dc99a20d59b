// The mount table as /proc/self/mountinfo tells it, and which mounts are the user's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/MountTable.h"
#include "platform/linux/SysfsBlockInfo.h"

namespace qv::linuxblk {
namespace {

TEST(MountTable, FindsTheDiskAndItsPartitionsDeepestFirst) {
    const std::string text =
        "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
        "40 22 8:17 / /media/user/FREE\\040AREA rw,nosuid - vfat /dev/sdb1 rw\n"
        "41 22 8:16 / /mnt/whole rw - vfat /dev/sdb rw\n"
        "42 40 8:17 / /media/user/FREE\\040AREA/inner rw - vfat /dev/sdb1 rw\n"
        "garbage line\n"
        "43 22 bad:dev / /x rw - tmpfs tmpfs rw\n"
        "44 22 8:32 / /media/user/other rw - vfat /dev/sdc rw\n";
    const auto mounts = parseMountInfo(text);
    ASSERT_EQ(mounts.size(), 5U);
    EXPECT_EQ(mounts[1].mountPoint, "/media/user/FREE AREA");

    const auto points = mountPointsOf(mounts, {packDeviceNumber(8, 16), packDeviceNumber(8, 17)});
    const std::vector<std::string> expected = {"/media/user/FREE AREA/inner", "/mnt/whole", "/media/user/FREE AREA"};
    EXPECT_EQ(points, expected);
    EXPECT_TRUE(mountPointsOf(mounts, {packDeviceNumber(8, 48)}).empty());
}

// Only a mount the desktop made for the user, in a folder of its own below
// the user's media folder, is the user's; root's, another user's, a bind
// mount elsewhere and look-alike paths are not.
TEST(MountTable, AMountIsTheUsersOnlyInsideTheUsersMediaFolder) {
    struct Case {
        const char* point;
        const char* user;
        bool users;
    };
    const Case cases[] = {
        {"/media/alice/FREE AREA", "alice", true},
        {"/run/media/alice/DQV", "alice", true},
        {"/media/alice/DQV/inner", "alice", true},
        {"/media/alice", "alice", false},
        {"/media/alice/", "alice", false},
        {"/media/alice/.", "alice", false},
        {"/media/alice/../bob/DQV", "alice", false},
        {"/media/bob/DQV", "alice", false},
        {"/media/alicex/DQV", "alice", false},
        {"/media/ali/DQV", "alice", false},
        {"/media/DQV", "alice", false},
        {"/mnt/DQV", "alice", false},
        {"/home/alice/media/alice/DQV", "alice", false},
        {"/run/media/alice2/DQV", "alice", false},
        {"/srv/run/media/alice/DQV", "alice", false},
        {"/media/alice/DQV", "", false},
        {"/media//DQV", "", false},
        {"/media/../DQV", "..", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " for " + c.user);
        EXPECT_EQ(isUsersMediaMount(c.point, c.user), c.users);
    }
}

}  // namespace
}  // namespace qv::linuxblk
