// The emulator's drive session lock: a flock on the drive's state file that
// two programs cannot both hold, that one program may take again, and that
// never stands in the way of the emulator's own lock around each command.
#include <gtest/gtest.h>
#include "TestPaths.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <filesystem>

#include "emulator/ImageDrive.h"
#include "platform/ConfigFile.h"
#include "platform/emulator/EmulatorPlatform.h"
#include "tests/support/TestSystem.h"

namespace qv {
namespace {

class EmulatedDriveLockTest : public ::testing::Test {
protected:
    EmulatedDriveLockTest() {
        folder_ = qv::testing::makeTempFolder("qv-lock");
        emu::CreateOptions options;
        options.sizeBytes = 64ull << 20;
        EXPECT_TRUE(emu::createDrive(image(), options, config_).ok);
    }
    ~EmulatedDriveLockTest() override { std::filesystem::remove_all(folder_); }

    std::string image() const { return folder_ + "/drive1.img"; }
    // Another program on the same folder: a locker of its own.
    std::unique_ptr<EmulatorPlatform> program() { return std::make_unique<EmulatorPlatform>(folder_, config_); }

    Config config_ = *loadConfigFile(QV_TEST_SOURCE_DIR "/config/quenvault.conf").config;
    std::string folder_;
};

TEST_F(EmulatedDriveLockTest, TwoProgramsCannotHoldOneDriveAndBothUnitsShareItsLock) {
    auto first = program();
    auto second = program();
    DriveLockAttempt held = first->locker().tryLock(LockTarget::Volume, "drive1");
    ASSERT_TRUE(held.taken());
    EXPECT_TRUE(second->locker().tryLock(LockTarget::Volume, "drive1").busy());
    EXPECT_TRUE(second->locker().tryLock(LockTarget::DevicePath, "emudisk:drive1.secured").busy());
    held.lock.reset();
    EXPECT_TRUE(second->locker().tryLock(LockTarget::DevicePath, "emudisk:drive1.secured").taken());
}

TEST_F(EmulatedDriveLockTest, OneProgramTakesItsDriveAgainAndKeepsItUntilTheLastHoldGoes) {
    auto mine = program();
    auto other = program();
    DriveLockAttempt outer = mine->locker().tryLock(LockTarget::Volume, "drive1");
    DriveLockAttempt inner = mine->locker().tryLock(LockTarget::DevicePath, "emudisk:drive1");
    ASSERT_TRUE(outer.taken());
    ASSERT_TRUE(inner.taken());
    outer.lock.reset();
    EXPECT_TRUE(other->locker().tryLock(LockTarget::Volume, "drive1").busy());
    inner.lock.reset();
    EXPECT_TRUE(other->locker().tryLock(LockTarget::Volume, "drive1").taken());
}

TEST_F(EmulatedDriveLockTest, CommandsAndLooksAtTheStateGoOnInsideAHeldSession) {
    auto mine = program();
    const DriveLockAttempt held = mine->locker().tryLock(LockTarget::Volume, "drive1");
    ASSERT_TRUE(held.taken());
    // This process: a command through a handle of its own, and a look at the state.
    auto handle = mine->opener().openVolume("drive1", OpenMode::Commands);
    ASSERT_NE(handle, nullptr);
    std::array<std::uint8_t, 6> cdb{0x00};  // TEST UNIT READY
    EXPECT_TRUE(handle->execute(ScsiRequest{cdb, {}, DataDirection::None, 5}).good());
    EXPECT_EQ(mine->emulatedTree().drives().size(), 1u);
#ifndef _WIN32
    // Another process: the device tree reads the drive while the session lasts.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(program()->emulatedTree().drives().size() == 1 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

#ifndef _WIN32
TEST_F(EmulatedDriveLockTest, AProgramThatEndsWithoutLettingGoReleasesTheDrive) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto holder = program();
        const DriveLockAttempt held = holder->locker().tryLock(LockTarget::Volume, "drive1");
        const char byte = held.taken() ? 'y' : 'n';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &byte, 1);
        ::pause();  // killed while holding the drive
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    auto mine = program();
    EXPECT_TRUE(mine->locker().tryLock(LockTarget::Volume, "drive1").busy());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(mine->locker().tryLock(LockTarget::Volume, "drive1").taken());
}
#endif

TEST_F(EmulatedDriveLockTest, ANameNoDriveCarriesIsUnknown) {
    auto mine = program();
    EXPECT_EQ(mine->locker().tryLock(LockTarget::Volume, "drive9").state, DriveLockState::Unknown);
    EXPECT_EQ(mine->locker().tryLock(LockTarget::Volume, "").state, DriveLockState::Unknown);
}

}  // namespace
}  // namespace qv
