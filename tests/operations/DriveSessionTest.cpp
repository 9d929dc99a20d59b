// One drive, one session at a time, in the window: a click while another
// program holds the drive waits on virtual time, tells the user and leaves
// the drive alone; the device timer's refresh waits for nobody and shows the
// drive's true state once the other program has let it go.
#include <numeric>

#include "device/VendorCommands.h"
#include "operations/DriveLocks.h"
#include "operations/LockingDeviceOpener.h"
#include "tests/app/AppFixture.h"

namespace qv::testing {
namespace {

class RecordingWaitNotice final : public DriveLockWaitNotice {
public:
    explicit RecordingWaitNotice(const Clock& clock) : clock_(clock) {}
    void waiting() override { at.push_back(clock_.nowMs()); }
    void waitOver() override { at.push_back(clock_.nowMs()); }
    std::vector<std::uint64_t> at;  // the notice, then the end of the wait

private:
    const Clock& clock_;
};

// Another program on the same drives: a window logic with drive locks of its own.
struct OtherProgram {
    OtherProgram(EmulatedDriveFolder& drives, Clock& clock, const Config& config, const TextTable& texts,
                 const PasswordEncoder& encoder)
        : locker(drives.newLocker()),
          locks(*locker, clock, kWindowDriveWait, kRefreshDriveWait),
          host(clock),
          services(drives.opener(), drives, clock, config, texts, encoder, shell, host, {.driveLocks = &locks}),
          window(services, view, prompter) {}
    // The program in the middle of a workflow on the drive.
    DriveSessionLock session(const std::string& name) { return DriveSessionLock(&locks, LockTarget::Volume, name); }

    std::unique_ptr<EmulatedDriveLocker> locker;
    DriveLocks locks;
    RecordingShell shell;
    RecordingView view;
    ScriptedPrompter prompter;
    RecordingDialogHost host;
    TestServices services;
    TFm_Main window;
};

class DriveSessionTest : public MainWindowTest {
protected:
    DriveSessionTest() {
        locks.setNotice(&notice);
        services.driveLocks = &locks;
        drives.plug("sdb");
        drives.setUp("sdb", kHalf, "Secret1", true);
        window.USBDeviceChange();
        drives.clearLog("sdb");
    }
    std::uint64_t slept() const {
        return std::accumulate(clock.sleeps().begin(), clock.sleeps().end(), std::uint64_t{0});
    }

    std::unique_ptr<EmulatedDriveLocker> locker = drives.newLocker();
    DriveLocks locks{*locker, clock, kWindowDriveWait, kRefreshDriveWait};
    RecordingWaitNotice notice{clock};
    OtherProgram other{drives, clock, config, texts, encoder};
};

TEST_F(DriveSessionTest, AClickWaitsTellsAndLeavesTheDriveAloneWhileAnotherProgramHoldsIt) {
    ASSERT_EQ(areaStatus(), "Unlocked");
    {
        const DriveSessionLock held = other.session("sdb");
        ASSERT_FALSE(held.inUse());
        const std::uint64_t start = clock.nowMs();
        window.controlClicked(Control::LabelStatusLockUnlock);  // asked first, then the wait
        EXPECT_EQ(prompter.texts(), (std::vector<std::string>{texts.text(msg::KLVS42), texts.text(msg::KLVS46)}));
        EXPECT_EQ(notice.at, (std::vector<std::uint64_t>{start + 1000, start + 10'000}));
        EXPECT_EQ(clock.nowMs() - start, 10'000u);
        EXPECT_TRUE(drives.commands("sdb").empty());
        EXPECT_EQ(drives.state("sdb").lockState, kAreaUnlocked);
        EXPECT_EQ(areaStatus(), "Unlocked");
    }
    prompter.asked.clear();
    window.controlClicked(Control::LabelStatusLockUnlock);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{texts.text(msg::KLVS42)});
    EXPECT_EQ(drives.state("sdb").lockState, kAreaLocked);
    EXPECT_EQ(areaStatus(), "Locked");
}

TEST_F(DriveSessionTest, TheDeviceTimerWaitsForNobodyAndShowsTheTruthOnceTheDriveIsFree) {
    other.window.USBDeviceChange();
    {
        const DriveSessionLock held = other.session("sdb");
        other.window.LabelStatusLockUnlockClick();  // inside its own session: no wait
        ASSERT_EQ(drives.state("sdb").lockState, kAreaLocked);

        clock.clearSleeps();
        window.OnDeviceChange(DeviceChange::VolumeRemoved);  // the medium went: rebuild at once
        EXPECT_EQ(slept(), 0u);
        EXPECT_TRUE(prompter.asked.empty());
        EXPECT_EQ(areaStatus(), "Unlocked");  // as it was shown
        EXPECT_TRUE(window.TimerDeviceChange().enabled());

        clock.advance(kDeviceChangeDelayMs);
        window.pollTimers();  // still held: looks again later
        EXPECT_EQ(slept(), 0u);
        EXPECT_EQ(areaStatus(), "Unlocked");
        EXPECT_TRUE(window.TimerDeviceChange().enabled());
    }
    clock.advance(kDeviceChangeDelayMs);
    window.pollTimers();
    EXPECT_EQ(areaStatus(), "Locked");
    EXPECT_FALSE(window.TimerDeviceChange().enabled());
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_TRUE(notice.at.empty());
}

TEST_F(DriveSessionTest, ADriveSelectedWhileAnotherProgramHoldsItIsReadOnceItIsFree) {
    drives.plug("sdc");
    window.USBDeviceChange();
    ASSERT_EQ(view.deviceCount(), 2);
    {
        const DriveSessionLock held = other.session("sdc");
        select(1);
        EXPECT_EQ(prompter.texts(), std::vector<std::string>{texts.text(msg::KLVS46)});
        EXPECT_EQ(passwordStatus(), "N/A");
        EXPECT_FALSE(view.isEnabled(Control::LabelMenu2));
        EXPECT_FALSE(view.isEnabled(Control::LabelMenu3));
    }
    select(1);
    EXPECT_EQ(passwordStatus(), "Not Set");
    EXPECT_TRUE(view.isEnabled(Control::LabelMenu3));
}

TEST_F(DriveSessionTest, TheSessionEndLocksEveryFreeDriveAndWaitsForNone) {
    drives.plug("sdc");
    drives.setUp("sdc", kHalf, "Secret2", true);
    window.USBDeviceChange();
    const DriveSessionLock held = other.session("sdb");
    clock.clearSleeps();
    EXPECT_TRUE(window.QueryendSession());
    EXPECT_EQ(slept(), 0u);
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_EQ(drives.state("sdb").lockState, kAreaUnlocked);  // the other program's to close
    EXPECT_EQ(drives.state("sdc").lockState, kAreaLocked);
}

TEST_F(DriveSessionTest, EachHandleForCommandsHoldsItsDrive) {
    LockingDeviceOpener opener(drives.opener(), locks);
    {
        const auto handle = opener.openVolume("sdb", OpenMode::Commands);
        ASSERT_NE(handle, nullptr);
        EXPECT_TRUE(other.locker->tryLock(LockTarget::Volume, "sdb-s").busy());
    }
    EXPECT_TRUE(other.locker->tryLock(LockTarget::Volume, "sdb").taken());  // and given back at once

    const DriveSessionLock held = other.session("sdb");
    EXPECT_NE(opener.openVolume("sdb", OpenMode::Query), nullptr);  // a query takes no lock
    const DriveLocks::RefreshScope refresh(&locks);
    EXPECT_EQ(opener.openVolume("sdb", OpenMode::Commands), nullptr);
    EXPECT_TRUE(refresh.gaveUp());
}

// A lock the system refuses (a program without the rights) is no drive in
// use: nothing waits for it, and the workflow meets its own opening of the drive.
TEST(DriveSessionRefusal, ARefusedLockIsNeitherWaitedForNorInUse) {
    struct RefusingLocker final : DriveLocker {
        DriveLockAttempt tryLock(LockTarget, std::string_view) override {
            ++attempts;
            DriveLockAttempt attempt;
            attempt.state = DriveLockState::Refused;
            attempt.osError = 5;
            return attempt;
        }
        int attempts = 0;
    } locker;
    VirtualClock clock;
    DriveLocks locks(locker, clock, kWindowDriveWait, kRefreshDriveWait);
    const DriveSessionLock lock(&locks, LockTarget::Volume, "sdb");
    EXPECT_TRUE(lock.refused());
    EXPECT_FALSE(lock.inUse());
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(locker.attempts, 1);
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_EQ(locks.givenUp(), 0u);
}

}  // namespace
}  // namespace qv::testing
