// The drive session lock on Windows: one named mutex per USB device, shared by
// both units of a drive, whether named by volume or by device path; other
// holders (another locker, another thread standing in for another program)
// keep it, and a holder that ends without letting go does not.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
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
              L"Parvelin.Quenvault\\Parvelin.Quenvault.Drive.USB#VID_13FE&PID_3E00#S1");
    EXPECT_EQ(driveMutexName("USB\\VID_13FE&PID_3E00\\S1", L"Global"),
              L"Global\\Parvelin.Quenvault.Drive.USB#VID_13FE&PID_3E00#S1");
    EXPECT_TRUE(driveMutexName("").empty());
    EXPECT_TRUE(driveMutexName(std::string(201, 'x')).empty());
    EXPECT_TRUE(driveMutexName("USB\\S1", L"").empty());
}

// The name of a drive's mutex in the namespace this process makes them in.
std::wstring mutexNameHere(const std::string& key) {
    const DriveNamespace place = driveNamespace();
    EXPECT_FALSE(place.prefix.empty()) << "the system refused the namespace: " << place.osError;
    return driveMutexName(key, place.prefix);
}

// A drive's mutex lets administrators and the system in, no one else: a
// program of another user can neither open it nor take the drive through it.
TEST_F(WindowsDriveLockTest, ADrivesMutexLetsOnlyAdministratorsIn) {
    const std::string key = "USB\\VID_13FE&PID_3E00\\ACL" + std::to_string(GetCurrentProcessId());
    WindowsDriveLocker locker(system_, system_);
    DriveLockAttempt held = locker.tryLockKey(key);
    ASSERT_TRUE(held.taken());
    const HANDLE mutex = OpenMutexW(READ_CONTROL, FALSE, mutexNameHere(key).c_str());
    ASSERT_NE(mutex, nullptr);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(mutex);
    ASSERT_NE(dacl, nullptr) << "no access list: anyone may open the mutex";
    std::set<std::wstring> allowed;
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &entry));
        const auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        wchar_t* sid = nullptr;
        ASSERT_TRUE(ConvertSidToStringSidW(const_cast<DWORD*>(&ace->SidStart), &sid));
        allowed.insert(sid);
        LocalFree(sid);
    }
    LocalFree(descriptor);
    EXPECT_EQ(allowed, (std::set<std::wstring>{L"S-1-5-32-544", L"S-1-5-18"}));  // Administrators, SYSTEM
}

// Another program made the drive's mutex first with an access list that shuts
// this one out: the lock is refused at once, which is not "in use".
TEST_F(WindowsDriveLockTest, AMutexThatShutsThisProgramOutIsARefusalNotInUse) {
    const std::string key = "USB\\VID_13FE&PID_3E00\\SQUAT" + std::to_string(GetCurrentProcessId());
    PSECURITY_DESCRIPTOR nobody = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1, &nobody, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nobody, FALSE};
    const HANDLE squatter = CreateMutexW(&attributes, FALSE, mutexNameHere(key).c_str());
    LocalFree(nobody);
    ASSERT_NE(squatter, nullptr);
    WindowsDriveLocker locker(system_, system_);
    const DriveLockAttempt attempt = locker.tryLockKey(key);
    EXPECT_EQ(attempt.state, DriveLockState::Refused);
    EXPECT_EQ(attempt.osError, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(attempt.busy());
    CloseHandle(squatter);
    EXPECT_TRUE(locker.tryLockKey(key).taken()) << "gone with its maker";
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
        const HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexNameHere(key).c_str());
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
