// The volume lock and the block handle on a real block device: a loop device
// over a small image with an ext2 file system. Needs root and loop devices;
// skipped where the machine has neither.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <linux/netlink.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/BlockDeviceHandle.h"
#include "platform/linux/SysfsBlockInfo.h"
#include "platform/linux/UsbEject.h"

extern char** environ;

namespace qv::linuxblk {
namespace {

bool mounted(const std::string& point) {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find(" " + point + " ") != std::string::npos;
}

// The kernel's device events, heard as udev hears them (needs root).
class DeviceEvents {
public:
    DeviceEvents() {
        fd_ = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = 1;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~DeviceEvents() {
        if (fd_ >= 0) close(fd_);
    }
    bool listening() const { return fd_ >= 0; }

    // Whether a "change" event for the block device arrives within the time.
    bool changeOf(const std::string& name, std::chrono::milliseconds within) {
        const std::string wanted = "/block/" + name;
        const auto deadline = std::chrono::steady_clock::now() + within;
        char buffer[8192];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fd_, POLLIN, 0};
            poll(&ready, 1, 50);
            const ssize_t n = recv(fd_, buffer, sizeof buffer - 1, 0);
            if (n <= 0) continue;
            buffer[n] = '\0';
            const std::string header(buffer);  // "change@/devices/virtual/block/loop3"
            if (header.starts_with("change@") && header.ends_with(wanted)) return true;
        }
        return false;
    }

private:
    int fd_ = -1;
};

class LoopDevice : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
        char image[] = "/tmp/qv-loop-XXXXXX";
        imageFd_ = mkstemp(image);
        image_ = image;
        ASSERT_GE(imageFd_, 0);
        ASSERT_EQ(ftruncate(imageFd_, 8 << 20), 0);
        const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) GTEST_SKIP() << "no loop devices here";
        // Tests running side by side may race for the same free device: try again.
        for (int attempt = 0; attempt < 5 && !attached_; ++attempt) {
            const int number = ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0) break;
            name_ = "loop" + std::to_string(number);
            node_ = "/dev/" + name_;
            if (loopFd_ >= 0) close(loopFd_);
            loopFd_ = open(node_.c_str(), O_RDWR | O_CLOEXEC);
            attached_ = loopFd_ >= 0 && ioctl(loopFd_, LOOP_SET_FD, imageFd_) == 0;
        }
        close(control);
        if (!attached_) GTEST_SKIP() << "cannot attach a loop device";
        if (linuxudev::runProgram({"/usr/sbin/mkfs.ext2", "-q", "-F", node_.c_str()}) != 0)
            GTEST_SKIP() << "mkfs.ext2 not available";
        char dir[] = "/tmp/qv-mnt-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        mountPoint_ = dir;
        // Where the desktop mounts removable media for a user, as it would for
        // the helper's client (a made-up user name: only the folder counts).
        createdMediaBase_ = mkdir("/run/media", 0755) == 0;
        user_ = "qv-test-" + std::to_string(getpid()) + "-" + name_;
        ASSERT_EQ(mkdir(("/run/media/" + user_).c_str(), 0750), 0);
        mediaPoint_ = "/run/media/" + user_ + "/FREE";
        ASSERT_EQ(mkdir(mediaPoint_.c_str(), 0700), 0);
    }

    void TearDown() override {
        for (const std::string& point : {mountPoint_, mediaPoint_}) {
            if (point.empty()) continue;
            umount2(point.c_str(), MNT_DETACH);
            rmdir(point.c_str());
        }
        if (!user_.empty()) rmdir(("/run/media/" + user_).c_str());
        if (createdMediaBase_) rmdir("/run/media");
        if (attached_) ioctl(loopFd_, LOOP_CLR_FD, 0);
        if (loopFd_ >= 0) close(loopFd_);
        if (imageFd_ >= 0) close(imageFd_);
        if (!image_.empty()) unlink(image_.c_str());
    }

    bool mountIt() { return mount(node_.c_str(), mountPoint_.c_str(), "ext2", 0, nullptr) == 0; }
    // Mounted as the desktop mounts a drive for the user.
    bool mountForUser() { return mount(node_.c_str(), mediaPoint_.c_str(), "ext2", 0, nullptr) == 0; }

    std::string image_, name_, node_, mountPoint_, user_, mediaPoint_;
    bool createdMediaBase_ = false;
    int imageFd_ = -1;
    int loopFd_ = -1;
    bool attached_ = false;
};

TEST_F(LoopDevice, HandleAnswersQueriesAndRefusedCommandIsAFailedCall) {
    auto handle = BlockDeviceHandle::open(node_, name_);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->queryLength(), 8 << 20);
    EXPECT_EQ(handle->queryDeviceNumber(), deviceNumberOf(name_));
    std::array<std::uint8_t, 6> cdb{0x00};  // TEST UNIT READY; a loop device has no SCSI layer
    const ScsiOutcome outcome = handle->execute({cdb, {}, DataDirection::None, 3});
    EXPECT_FALSE(outcome.good());
    EXPECT_EQ(outcome.category, ResultCategory::OsError);
}

// A handle for commands, and its lock, open the unit read-only: SG_IO needs no
// write access from the privileged helper, and closing a unit opened for
// writing makes udev probe it again, holding it open just when a lock may
// follow (or reading it while its areas change).
TEST_F(LoopDevice, HandleOpensAUnitTheKernelKeepsReadOnly) {
    int readOnly = 1;
    ASSERT_EQ(ioctl(loopFd_, BLKROSET, &readOnly), 0);
    auto handle = BlockDeviceHandle::open(node_, name_);
    EXPECT_TRUE(handle);
    EXPECT_EQ(handle ? handle->queryLength() : std::nullopt, 8 << 20);
    EXPECT_TRUE(handle && handle->lockVolume().ok) << "the lock's claim is read-only too";
    handle.reset();
    readOnly = 0;
    EXPECT_EQ(ioctl(loopFd_, BLKROSET, &readOnly), 0);
}

// After the program wrote a unit under the lock, udev must read its new file
// system: the release announces the unit as changed.
TEST_F(LoopDevice, AUnitDismountedUnderTheLockIsAnnouncedWhenReleased) {
    DeviceEvents events;
    if (!events.listening()) GTEST_SKIP() << "no kernel device events here";
    auto handle = BlockDeviceHandle::open(node_, name_);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->lockVolume().ok);
    EXPECT_TRUE(handle->dismountVolume().ok);
    EXPECT_TRUE(handle->unlockVolume().ok);
    EXPECT_TRUE(events.changeOf(name_, std::chrono::seconds(2)));
}

TEST_F(LoopDevice, IdleDesktopMountIsUndoneAndTheUnitLocked) {
    ASSERT_TRUE(mountForUser());
    auto handle = BlockDeviceHandle::open(node_, name_, nullptr, user_);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->lockVolume().ok);
    EXPECT_FALSE(mounted(mediaPoint_));
    // While locked nobody else can claim the unit, not even to mount it.
    EXPECT_FALSE(mountForUser());
    auto other = BlockDeviceHandle::open(node_, name_, nullptr, user_);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->lockVolume().osError, static_cast<std::uint32_t>(EBUSY));
    EXPECT_TRUE(handle->dismountVolume().ok);
    EXPECT_TRUE(handle->unlockVolume().ok);
    EXPECT_TRUE(other->lockVolume().ok);
}

TEST_F(LoopDevice, BusyMountIsReportedInUseAndStaysMounted) {
    ASSERT_TRUE(mountForUser());
    const std::string file = mediaPoint_ + "/open-file";
    const int busy = open(file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(busy, 0);
    auto handle = BlockDeviceHandle::open(node_, name_, nullptr, user_);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->lockVolume().osError, static_cast<std::uint32_t>(EBUSY));
    EXPECT_TRUE(mounted(mediaPoint_));
    close(busy);
}

// A mount the desktop did not make for the client (root's, another user's,
// anywhere outside the client's media folder) is not the client's to undo:
// the unit is in use, and every mount of it stays, the client's own too.
TEST_F(LoopDevice, AMountNotMadeForTheClientKeepsTheUnitInUse) {
    ASSERT_TRUE(mountIt());
    for (const std::string& client : {user_, std::string("someone-else"), std::string()}) {
        SCOPED_TRACE(client);
        auto handle = BlockDeviceHandle::open(node_, name_, nullptr, client);
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle->lockVolume().osError, static_cast<std::uint32_t>(EBUSY));
        EXPECT_TRUE(mounted(mountPoint_));
    }
    // The same file system mounted for the client as well: still in use.
    ASSERT_EQ(mount(mountPoint_.c_str(), mediaPoint_.c_str(), nullptr, MS_BIND, nullptr), 0);
    auto handle = BlockDeviceHandle::open(node_, name_, nullptr, user_);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->lockVolume().osError, static_cast<std::uint32_t>(EBUSY));
    EXPECT_TRUE(mounted(mountPoint_));
    EXPECT_TRUE(mounted(mediaPoint_));
    // The client's own mount alone is undone.
    ASSERT_EQ(umount2(mountPoint_.c_str(), 0), 0);
    EXPECT_TRUE(handle->lockVolume().ok);
    EXPECT_FALSE(mounted(mediaPoint_));
}

TEST_F(LoopDevice, UnitOpenInAnotherProcessIsInUse) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, node_.c_str(), O_RDONLY, 0);
    char sleep[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {sleep, seconds, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, sleep, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    auto handle = BlockDeviceHandle::open(node_, name_);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->lockVolume().osError, static_cast<std::uint32_t>(EBUSY));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(handle->lockVolume().ok);
}

}  // namespace
}  // namespace qv::linuxblk
