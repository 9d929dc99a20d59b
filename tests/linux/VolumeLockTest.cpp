// The volume lock on stand-in files, and the mount table it reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/linux/MountTable.h"
#include "platform/linux/PeerUser.h"
#include "platform/linux/SysfsBlockInfo.h"
#include "platform/linux/VolumeLock.h"

extern char** environ;

namespace qv::linuxblk {
namespace {

class StandIn {
public:
    StandIn() {
        char name[] = "/tmp/qv-lock-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
    }
    ~StandIn() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Another process that keeps the file open (as its standard input) until
// killed, or for the seconds given.
class Holder {
public:
    explicit Holder(const std::string& path, const char* forSeconds = "60") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, path.c_str(), O_RDONLY, 0);
        char sleep[] = "/bin/sleep";
        std::string seconds = forSeconds;
        char* argv[] = {sleep, seconds.data(), nullptr};
        if (posix_spawn(&pid_, sleep, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Holder() { stop(); }
    bool running() const { return pid_ > 0; }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

constexpr BusyWait kShortWait{2, 2, std::chrono::milliseconds(10)};

// A stand-in file for a unit's node: a regular file has no device number.
DiskSessionLocks::Node file(const std::string& path) { return {path, std::nullopt}; }

TEST(VolumeLock, UnitHeldOpenByAnotherProcessIsInUseUntilItLetsGo) {
    StandIn unit;
    Holder holder(unit.path());
    ASSERT_TRUE(holder.running());
    EXPECT_TRUE(openedByOtherProcess(unit.path()));

    VolumeLock lock(unit.path(), "", nullptr, kShortWait);
    const OpResult refused = lock.lock();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.osError, static_cast<std::uint32_t>(EBUSY));
    EXPECT_FALSE(lock.held());

    holder.stop();
    EXPECT_TRUE(lock.lock().ok);
    EXPECT_TRUE(lock.held());
}

// udev's probe after a unit was closed holds it for a moment: the lock waits it out.
TEST(VolumeLock, WaitsForAHolderThatLetsGoSoon) {
    StandIn unit;
    Holder prober(unit.path(), "0.3");
    ASSERT_TRUE(prober.running());
    ASSERT_TRUE(openedByOtherProcess(unit.path()));
    VolumeLock lock(unit.path(), "");
    EXPECT_TRUE(lock.lock().ok);
    EXPECT_TRUE(lock.held());
}

TEST(VolumeLock, SecondLockIsRefusedUntilTheFirstIsReleased) {
    StandIn unit;
    VolumeLock first(unit.path(), "");
    VolumeLock second(unit.path(), "", nullptr, kShortWait);
    ASSERT_TRUE(first.lock().ok);
    EXPECT_EQ(second.lock().osError, static_cast<std::uint32_t>(EBUSY));
    EXPECT_TRUE(first.unlock().ok);
    EXPECT_TRUE(second.lock().ok);
}

TEST(DiskSessionLocks, ADriveIsHeldByOneSetOfLocksAtATimeAndTakenAgainByItsOwn) {
    StandIn freeUnit;
    StandIn securedUnit;
    DiskSessionLocks mine;
    DiskSessionLocks other;  // another program's helper
    const auto first = mine.take("usb1", {file(securedUnit.path()), file(freeUnit.path())});
    ASSERT_EQ(first.error, 0U);
    const auto again = mine.take("usb1", {file(freeUnit.path()), file(securedUnit.path())});
    ASSERT_EQ(again.error, 0U);
    EXPECT_NE(again.id, first.id);
    // Either unit of the drive is taken: the whole drive is.
    EXPECT_EQ(other.take("usb1", {file(securedUnit.path())}).error, static_cast<std::uint32_t>(EWOULDBLOCK));
    EXPECT_TRUE(mine.release(first.id));
    EXPECT_FALSE(mine.release(first.id));
    EXPECT_EQ(other.take("usb1", {file(freeUnit.path())}).error, static_cast<std::uint32_t>(EWOULDBLOCK));
    EXPECT_TRUE(mine.release(again.id));
    // All or nothing: a take that meets one held node keeps none of the others.
    ASSERT_EQ(other.take("usb1", {file(securedUnit.path())}).error, 0U);
    EXPECT_EQ(mine.take("usb1", {file(freeUnit.path()), file(securedUnit.path())}).error,
              static_cast<std::uint32_t>(EWOULDBLOCK));
    DiskSessionLocks third;
    EXPECT_EQ(third.take("usb1", {file(freeUnit.path())}).error, 0U);
    other.releaseAll();
    EXPECT_EQ(other.holds(), 0U);
    EXPECT_EQ(mine.take("usb1", {file(securedUnit.path())}).error, 0U);
}

TEST(DiskSessionLocks, HoldsAreBoundedAndAMissingNodeIsRefused) {
    StandIn unit;
    DiskSessionLocks locks;
    for (std::size_t i = 0; i < kMaxSessionLocks; ++i) ASSERT_EQ(locks.take("usb1", {file(unit.path())}).error, 0U);
    EXPECT_EQ(locks.take("usb1", {file(unit.path())}).error, static_cast<std::uint32_t>(EMFILE));
    DiskSessionLocks fresh;
    EXPECT_EQ(fresh.take("usb2", {file("/tmp/qv-no-such-unit")}).error, static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(fresh.take("usb2", {}).error, static_cast<std::uint32_t>(ENODEV));
}

// A session lock opens each unit's node by path: what opens there must be the
// block device enumerated, or nothing is taken (a node put in its place since).
TEST(DiskSessionLocks, TheNodeOpenedMustBeTheDeviceEnumerated) {
    StandIn standIn;
    StandIn other;
    DiskSessionLocks locks;
    EXPECT_EQ(locks.take("usb1", {{standIn.path(), packDeviceNumber(8, 16)}}).error, static_cast<std::uint32_t>(EPERM));
    // All or nothing: the node that did open is not kept either.
    EXPECT_EQ(locks.take("usb1", {file(other.path()), {standIn.path(), packDeviceNumber(8, 16)}}).error,
              static_cast<std::uint32_t>(EPERM));
    EXPECT_EQ(locks.holds(), 0U);
    DiskSessionLocks third;
    EXPECT_EQ(third.take("usb1", {file(other.path())}).error, 0U);

    struct stat st {};
    const char* node = "/dev/loop0";
    const int probe = ::open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0 || fstat(probe, &st) != 0 || !S_ISBLK(st.st_mode)) {
        if (probe >= 0) close(probe);
        GTEST_SKIP() << "no block device to open here";
    }
    close(probe);
    const std::uint32_t number = packDeviceNumber(major(st.st_rdev), minor(st.st_rdev));
    DiskSessionLocks real;
    EXPECT_EQ(real.take("usb2", {{node, number + 1}}).error, static_cast<std::uint32_t>(EPERM));
    EXPECT_EQ(real.take("usb2", {{node, number}}).error, 0U);
}

// The volume lock opens the unit by path again: it must find the node the
// handle has open, not a file put at that path since.
TEST(VolumeLock, TheNodeOpenedByPathMustBeTheHandlesNode) {
    StandIn unit;
    const int handle = ::open(unit.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    VolumeLock lock(unit.path(), "", nullptr, kShortWait);
    EXPECT_TRUE(lock.lock(handle).ok);
    EXPECT_TRUE(lock.unlock().ok);

    StandIn replacement;
    ASSERT_EQ(rename(replacement.path().c_str(), unit.path().c_str()), 0);
    EXPECT_EQ(lock.lock(handle).osError, static_cast<std::uint32_t>(EPERM));
    EXPECT_FALSE(lock.held());
    close(handle);
}

TEST(VolumeLock, InsideOurOwnDriveSessionTheUnitLocksAndAnotherProgramsSessionKeepsItBusy) {
    StandIn unit;
    DiskSessionLocks mine;
    ASSERT_EQ(mine.take("usb1", {file(unit.path())}).error, 0U);
    VolumeLock unaware(unit.path(), "");
    EXPECT_EQ(unaware.lock().osError, static_cast<std::uint32_t>(EBUSY));  // meets the session's flock

    VolumeLock inSession(unit.path(), "", &mine);
    EXPECT_TRUE(inSession.lock().ok);
    EXPECT_TRUE(inSession.unlock().ok);

    DiskSessionLocks theirs;  // the session is another program's: the unit is in use
    mine.releaseAll();
    ASSERT_EQ(theirs.take("usb1", {file(unit.path())}).error, 0U);
    EXPECT_EQ(inSession.lock().osError, static_cast<std::uint32_t>(EBUSY));
}

TEST(VolumeLock, DismountFlushesAStandInAndRefusesAClosedDescriptor) {
    StandIn unit;
    VolumeLock lock(unit.path(), "");
    const int fd = open(unit.path().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "x", 1), 1);
    EXPECT_TRUE(lock.dismount(fd).ok);
    close(fd);
    EXPECT_EQ(lock.dismount(-1).osError, static_cast<std::uint32_t>(EBADF));
}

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

TEST(PeerUser, TheUserWhoMadeTheSocketPairIsNamed) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const passwd* self = getpwuid(geteuid());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(socketPeerUserName(pair[0]), self->pw_name);
    close(pair[0]);
    close(pair[1]);
    // A pipe or a file has no peer: nobody is named, so no mount is undone.
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    EXPECT_EQ(socketPeerUserName(pipeEnds[0]), "");
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    EXPECT_EQ(socketPeerUserName(-1), "");
}

TEST(SysfsBlockInfo, OnlyPlainKernelNamesReachAPath) {
    for (const char* good : {"sdb", "nvme0n1", "sr0", "mmcblk0"}) EXPECT_TRUE(isPlainDeviceName(good)) << good;
    for (const char* bad : {"", ".", "..", "../sda", "sd b", "sdb/", "/dev/sdb", "sd\nb"}) {
        EXPECT_FALSE(isPlainDeviceName(bad)) << bad;
        EXPECT_TRUE(classPath(bad).empty());
    }
    EXPECT_EQ(parseDevAttribute("8:16"), packDeviceNumber(8, 16));
    EXPECT_FALSE(parseDevAttribute("8:"));
    EXPECT_FALSE(parseDevAttribute("8:16x"));
    EXPECT_FALSE(parseDevAttribute("99999:1"));
}

}  // namespace
}  // namespace qv::linuxblk
