// The volume lock on stand-in files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/DiskSessionLocks.h"
#include "platform/linux/VolumeLock.h"
#include "tests/linux/StandInFile.h"

extern char** environ;

namespace qv::linuxblk {
namespace {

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

}  // namespace
}  // namespace qv::linuxblk
