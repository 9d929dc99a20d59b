// The drive session lock on Windows: one named mutex per USB device, shared by
// both units of a drive, whether named by volume or by device path; other
// holders (another locker, another thread standing in for another program)
// keep it, and a holder that ends without letting go does not.
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/windows/WindowsDriveLock.h"
#include "tests/discovery/FakeDiscovery.h"
#include "util/Config.h"

namespace qv::win {
namespace {

const std::string kStickId = "USB\\VID_13FE&PID_3E00\\QVLOCK0001";

class WindowsDriveLockTest : public ::testing::Test {
protected:
    WindowsDriveLockTest() : system_(config_) {
        system_.addSystemDisk();
        system_.addUsbDevice(2, kStickId, {"Parvelin USB Flash Disk", "Parvelin Secured Drive"}, {"E:", "F:"}, 1);
        system_.addUsbDevice(3, "USB\\VID_1234&PID_5678\\OTHER", {"Other"}, {"G:"}, 3);
    }
    std::string unitPath(std::size_t index) const { return system_.devices.at(index).interfacePath; }

    Config config_;
    test::FakeSystem system_;
};

TEST_F(WindowsDriveLockTest, BothUnitsOfADriveShareOneLockThatOtherLockersFindBusy) {
    WindowsDriveLocker first(system_, system_);
    WindowsDriveLocker second(system_, system_);
    DriveLockAttempt held = first.tryLock(LockTarget::Volume, "E:");
    ASSERT_TRUE(held.taken());

    EXPECT_TRUE(second.tryLock(LockTarget::Volume, "F:").busy());
    EXPECT_TRUE(second.tryLock(LockTarget::DevicePath, unitPath(2)).busy());
    EXPECT_TRUE(second.tryLock(LockTarget::Volume, "G:").taken()) << "another drive has a lock of its own";

    DriveLockAttempt again = first.tryLock(LockTarget::DevicePath, unitPath(2));
    ASSERT_TRUE(again.taken()) << "a locker takes a drive it holds again at once";
    held.lock.reset();
    EXPECT_TRUE(second.tryLock(LockTarget::Volume, "E:").busy()) << "the drive stays locked until the last hold goes";
    again.lock.reset();
    EXPECT_TRUE(second.tryLock(LockTarget::Volume, "E:").taken());
}

TEST_F(WindowsDriveLockTest, NamesOfNoDriveAreUnknown) {
    WindowsDriveLocker locker(system_, system_);
    EXPECT_EQ(locker.tryLock(LockTarget::Volume, "Q:").state, DriveLockState::Unknown);
    EXPECT_EQ(locker.tryLock(LockTarget::DevicePath, "\\\\?\\usbstor#none").state, DriveLockState::Unknown);
}

TEST(WindowsDriveMutexName, KeepsTheKeyWithoutFurtherBackslashes) {
    EXPECT_EQ(driveMutexName("USB\\VID_13FE&PID_3E00\\S1"),
              L"Global\\Parvelin.Quenvault.Drive.USB#VID_13FE&PID_3E00#S1");
    EXPECT_TRUE(driveMutexName("").empty());
    EXPECT_TRUE(driveMutexName(std::string(201, 'x')).empty());
}

// Another program stands in as a thread that owns the mutex: while it runs
// the drive is busy; when it ends without letting go, the system hands the
// abandoned mutex over.
TEST_F(WindowsDriveLockTest, AHolderKeepsTheDriveUntilItEndsEvenWithoutLettingGo) {
    const std::string key = "USB\\VID_13FE&PID_3E00\\ABANDON" + std::to_string(GetCurrentProcessId());
    std::mutex guard;
    std::condition_variable changed;
    bool holding = false;
    bool finish = false;
    std::thread holder([&] {
        const HANDLE mutex = CreateMutexW(nullptr, TRUE, driveMutexName(key).c_str());
        ASSERT_NE(mutex, nullptr);
        std::unique_lock<std::mutex> lock(guard);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return finish; });
        // ends owning the mutex: abandoned, as by a killed program
    });
    {
        std::unique_lock<std::mutex> lock(guard);
        changed.wait(lock, [&] { return holding; });
    }
    WindowsDriveLocker locker(system_, system_);
    EXPECT_TRUE(locker.tryLockKey(key).busy());
    {
        const std::lock_guard<std::mutex> lock(guard);
        finish = true;
    }
    changed.notify_all();
    holder.join();
    EXPECT_TRUE(locker.tryLockKey(key).taken());
}

}  // namespace
}  // namespace qv::win
