// The Status page's lock button, "Lock && Exit", the window's close and the session end.
#include <algorithm>

#include "device/VendorCommands.h"
#include "tests/app/AppFixture.h"
#include "tests/app/MountFakes.h"

namespace qv::testing {
namespace {

using LockTest = MainWindowTest;

// The last argument of setUp leaves the area open (true) or locked (false), and USBDeviceChange
// reads the drive into the window's list, so the caption starts at "Lock". The test then goes
// through a cancelled lock, a real lock and an unlock by password, and checks the drive's own
// state after each of the three.
TEST_F(LockTest, LockAndUnlockRoundTrip) {
    drives.plug("sdb");
    drives.setUp("sdb", kHalf, "Secret1", true);
    window.USBDeviceChange();
    ASSERT_EQ(view.get(Control::LabelStatusLockUnlock).caption, "Lock");

    // One Cancel is scripted, for the first click. The second click has no scripted answer and is
    // expected to lock, so a question without a script has to count as consent.
    prompter.answers = {Answer::Cancel};
    EXPECT_EQ(window.ImageStatusLockUnlockClick(), LockOutcome::Cancelled);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{texts.text(msg::KLVS42)});
    EXPECT_EQ(prompter.asked[0].buttons, Buttons::OkCancel);
    EXPECT_EQ(drives.state("sdb").lockState, kAreaUnlocked);

    // This is the label's handler, while the cancelled click used the image's; both must take the
    // same path to the lock.
    EXPECT_EQ(window.LabelStatusLockUnlockClick(), LockOutcome::Locked);
    EXPECT_EQ(drives.state("sdb").lockState, kAreaLocked);
    EXPECT_EQ(areaStatus(), "Locked");
    EXPECT_EQ(view.get(Control::LabelStatusLockUnlock).caption, "Unlock");

    // The questions of the two lock clicks would otherwise still be in the list, and the check
    // that the unlock asks nothing would fail.
    prompter.asked.clear();
    // Locked with a password: the Login page, no question.
    EXPECT_EQ(window.LabelStatusLockUnlockClick(), LockOutcome::LoginShown);
    EXPECT_EQ(view.page, Page::Login);
    EXPECT_TRUE(prompter.asked.empty());
    view.setCaption(Control::Edit5Password, "Secret1");
    // Goes through the window's dispatch by control instead of calling the login handler, so the
    // wiring of the control is tested too.
    window.controlClicked(Control::LabelLogin);
    EXPECT_EQ(drives.state("sdb").lockState, kAreaUnlocked);
    EXPECT_EQ(view.get(Control::LabelStatusLockUnlock).caption, "Lock");
}

TEST_F(LockTest, MountedOrOpenProtectedAreaIsLockedOnlyAtSessionEnd) {
    drives.plug("sdb");
    drives.setUp("sdb", kHalf, "Secret1", true);
    window.USBDeviceChange();
    // The unit is marked in use after the window has read the drive. It has to succeed, because
    // otherwise the lock would go through and the checks below would fail for the wrong reason.
    ASSERT_TRUE(markUnitInUse(drives.imagePath("sdb"), emu::Unit::Secured, true, config).ok);

    EXPECT_EQ(window.LabelStatusLockUnlockClick(), LockOutcome::VolumeInUse);
    // The order counts: the user confirms KLVS42 first, and the in-use test comes after that and
    // ends in KLVUI0C with the area still open.
    EXPECT_EQ(prompter.texts(), (std::vector<std::string>{texts.text(msg::KLVS42), texts.text(msg::KLVUI0C)}));
    EXPECT_EQ(drives.state("sdb").lockState, kAreaUnlocked);

    prompter.asked.clear();
    // Command mode asks no question but still reports the volume in use. The result holds one
    // entry per listed drive, which is one here.
    EXPECT_EQ(window.LockAllListedDrives(LockAllMode::Command).drives, std::vector<DriveLock>{DriveLock::VolumeInUse});
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{texts.text(msg::KLVUI0C)});
    EXPECT_EQ(drives.state("sdb").lockState, kAreaUnlocked);

    // At the session end the area is flushed, then locked all the same.
    drives.clearLog("sdb");
    EXPECT_TRUE(window.QueryendSession());
    EXPECT_EQ(drives.state("sdb").lockState, kAreaLocked);
    const auto sent = drives.commands("sdb");
    const auto flush = std::find(sent.begin(), sent.end(), "synchronize-cache");
    // Stops here when no flush was sent, because the next search starts at the flush. Starting
    // there is what proves the order: a set-area-state sent only before the flush would not be
    // found.
    ASSERT_NE(flush, sent.end());
    EXPECT_NE(std::find(flush, sent.end(), "set-area-state"), sent.end()) << "the flush comes first";
}

// One case of the lock test: the handshake level given to the emulated drive, and the commands its
// log must begin with after the click.
struct LockSequence {
    std::uint8_t handshakeLevel;
    std::vector<std::string> commands;
};

class LockSequenceTest : public MainWindowTest, public ::testing::WithParamInterface<LockSequence> {};

TEST_P(LockSequenceTest, LockSendsTheStateChangeTheDriveExpects) {
    emu::CreateOptions options;
    options.handshakeLevel = GetParam().handshakeLevel;
    drives.plug("sdb", options);
    drives.setUp("sdb", kHalf, "Secret1", true);
    window.USBDeviceChange();
    // Drops what setting up and reading the drive has logged, so that the first entry is the first
    // command of the click.
    drives.clearLog("sdb");
    window.LabelStatusLockUnlockClick();

    const auto& lock = GetParam().commands;
    const auto sent = drives.commands("sdb");
    // Must hold before the comparison, which steps lock.size() entries into the log and would run
    // past the end of a shorter one. Only that many entries are compared, so what the window sends
    // after the lock may change without breaking the test.
    ASSERT_GE(sent.size(), lock.size());
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + static_cast<long>(lock.size())), lock);
    EXPECT_EQ(drives.state("sdb").lockState, kAreaLocked);
}

// At level 2 a read-challenge precedes each of the four commands after lock-volume, which gives 1
// + 4 * 2 = 9 entries. At level 1 the state change goes out directly. The level also forms the
// test's name, such as "level2", so a second case with the same level would clash with the first.
INSTANTIATE_TEST_SUITE_P(Levels, LockSequenceTest,
                         // Each begins with the test that the area is not in use.
                         ::testing::Values(LockSequence{2,
                                                        {"lock-volume", "read-challenge", "session-handshake",
                                                         "read-challenge", "authenticate", "read-challenge",
                                                         "set-area-state", "read-challenge", "session-handshake"}},
                                           LockSequence{1, {"lock-volume", "set-area-state", "read-capacity"}}),
                         [](const auto& info) { return "level" + std::to_string(info.param.handshakeLevel); });

TEST_F(LockTest, NoPasswordLeadsToTheSetPasswordPageWithoutDeviceAccess) {
    drives.plug("sdb");
    drives.setUp("sdb", kHalf, "", true);
    // The locked state is written straight into the drive, and before USBDeviceChange, so that the
    // window finds it when it reads the drive. With no password set there is nothing to type on a
    // Login page, hence the page for setting one.
    drives.inject("sdb", [](emu::DriveState& s) { s.lockState = kAreaLocked; });
    window.USBDeviceChange();
    drives.clearLog("sdb");

    EXPECT_EQ(window.LabelStatusLockUnlockClick(), LockOutcome::SetPasswordShown);
    // The Change Password page in set mode, entered without its area-map refresh.
    EXPECT_EQ(view.page, Page::ChangePassword);
    // There is no old password to enter, so the field is disabled and carries a notice instead.
    EXPECT_FALSE(view.get(Control::Edit3OldPassword).enabled);
    EXPECT_EQ(view.get(Control::Edit3OldPassword).caption, "no password specified");
    EXPECT_TRUE(drives.commands("sdb").empty());
    EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(LockTest, OpenAreaWithoutPasswordIsLockedAfterTheQuestion) {
    drives.plug("sdb");
    drives.setUp("sdb", kHalf, "", true);
    window.USBDeviceChange();
    // With no password the button reads "Unlock" even while the area is open. The click goes by
    // the state of the area, so it asks KLVS42 and locks.
    ASSERT_EQ(view.get(Control::LabelStatusLockUnlock).caption, "Unlock");
    window.LabelStatusLockUnlockClick();
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{texts.text(msg::KLVS42)});
    EXPECT_EQ(drives.state("sdb").lockState, kAreaLocked);
}

TEST_F(LockTest, ClickDoesNothingWithoutAProtectedArea) {
    drives.plug("sdb");
    window.USBDeviceChange();
    // The drive was not set up, but its record is made to look like an open area with a password.
    // The click must still be turned down, so these two fields alone may not be enough to offer a
    // lock.
    recordOf(0).areaState = kAreaUnlocked;
    recordOf(0).passwordLength = 3;
    drives.clearLog("sdb");
    EXPECT_EQ(window.LabelStatusLockUnlockClick(), LockOutcome::NotOffered);
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_TRUE(drives.commands("sdb").empty());
    EXPECT_EQ(view.page, Page::Status);
}

TEST_F(LockTest, RefusedLockIsReportedAndNotShownAsDone) {
    drives.plug("sdb");
    drives.setUp("sdb", kHalf, "Secret1", true);
    window.USBDeviceChange();
    // The fault goes in after the list is built, so the click is what meets it. It hits the state
    // change, which comes after the question; that is why both messages are expected.
    drives.inject("sdb", [](emu::DriveState& s) {
        s.faults.failOperationActive = true;
        s.faults.failOperation = static_cast<std::uint8_t>(emu::Operation::SetAreaState);
    });
    EXPECT_EQ(window.LabelStatusLockUnlockClick(), LockOutcome::DeviceError);
    EXPECT_EQ(prompter.texts(), (std::vector<std::string>{texts.text(msg::KLVS42), "Device error!!"}));
    // The record may follow the drive only once the drive has accepted the command. Changed
    // earlier, it would show "Locked" over an area that is still open.
    EXPECT_EQ(recordOf(0).areaState, kAreaUnlocked);
    EXPECT_EQ(drives.state("sdb").lockState, kAreaUnlocked);
    EXPECT_EQ(areaStatus(), "Unlocked");
}

class ExitTest : public MainWindowTest {
protected:
    // Two listed drives: sdb locked, sdc unlocked (sdb selected).
    void SetUp() override {
        drives.plug("sdb");
        drives.setUp("sdb", kHalf, "Secret1", false);
        drives.plug("sdc");
        drives.setUp("sdc", kHalf, "Secret2", true);
        window.USBDeviceChange();
        // Both drives are selected once, ending with sdb. In recordOf, index 0 is sdb and index 1
        // is sdc.
        select(1);
        select(0);
        // Cleared last, so that the tests below see just the commands of the action they try.
        drives.clearLog("sdb");
        drives.clearLog("sdc");
    }
};

TEST_F(ExitTest, CloseButtonOnlyHidesTheWindow) {
    // False means the window did not close. Hiding is the one shell event, and the open area on
    // sdc stays open.
    EXPECT_FALSE(window.closeWindow());
    EXPECT_EQ(shell.events, std::vector<std::string>{"hide"});
    EXPECT_TRUE(drives.commands("sdb").empty());
    EXPECT_TRUE(drives.commands("sdc").empty());
    EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(ExitTest, CancelKeepsTheProgramRunningAndTheDrivesUntouched) {
    prompter.answers = {Answer::Cancel};
    window.PMExitClick();
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{texts.text(msg::KLVS43)});
    EXPECT_EQ(prompter.asked[0].buttons, Buttons::OkCancel);
    EXPECT_FALSE(shell.closed);
    EXPECT_TRUE(drives.commands("sdb").empty());
    EXPECT_EQ(drives.state("sdc").lockState, kAreaUnlocked);

    // From now on the close button asks instead of hiding.
    prompter.answers = {Answer::Cancel};
    // The earlier question was not cleared from the list, so two in all means that this close
    // asked one. It needs its own Cancel, since a question without an answer would let the exit go
    // on.
    EXPECT_FALSE(window.closeWindow());
    EXPECT_EQ(prompter.asked.size(), 2u);
}

TEST_F(ExitTest, OkLocksEveryListedDrive) {
    window.OnTrayIcon(TrayClick::RightButtonUp);  // no cursor position: ignored
    shell.cursor = ScreenPoint{100, 200};
    window.OnTrayIcon(TrayClick::RightButtonUp);
    // The menu opens 3 to the right of the cursor: x 100 becomes 103, while y stays 200.
    EXPECT_EQ(shell.events.back(), "menu:Lock && Exit@103,200");

    window.PMExitClick();
    EXPECT_TRUE(shell.closed);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{texts.text(msg::KLVS43)});
    EXPECT_EQ(drives.state("sdc").lockState, kAreaLocked);
    // The part both drives share. It is sent to sdb as well, although that area is already locked.
    const std::vector<std::string> lock{"read-challenge", "authenticate",   "read-challenge",
                                        "set-area-state", "read-challenge", "session-handshake"};
    for (const char* name : {"sdb", "sdc"}) {
        SCOPED_TRACE(name);
        // The open area (sdc) is flushed first.
        std::vector<std::string> expected{"read-challenge", "session-handshake"};
        // Compared as a string_view because name is a plain pointer, and == on two pointers would
        // compare addresses. The log must match in full: 2 + 6 = 8 commands for sdb and 9 for sdc,
        // with no lock-volume test as the Status button sends.
        if (std::string_view(name) == "sdc") expected.insert(expected.begin(), "synchronize-cache");
        expected.insert(expected.end(), lock.begin(), lock.end());
        EXPECT_EQ(drives.commands(name), expected);
    }
    EXPECT_NE(std::find(shell.events.begin(), shell.events.end(), "remove-icon"), shell.events.end());
}

TEST_F(ExitTest, NoQuestionWhenNoDriveIsUnlocked) {
    // Only the window's record is changed; the drive itself is still open. The question goes by
    // the records and is left out, yet the exit sends the lock to every listed drive, so sdc ends
    // up locked.
    recordOf(1).areaState = kAreaLocked;
    window.PMExitClick();
    EXPECT_TRUE(shell.closed);
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_EQ(drives.state("sdc").lockState, kAreaLocked);
}

TEST_F(ExitTest, DriveThatDoesNotOpenIsSkippedAndTheOthersLocked) {
    drives.blockOpen("sdb");
    window.PMExitClick();
    EXPECT_TRUE(shell.closed);
    // The drive that cannot be opened gets no command and causes no message; the one prompt is the
    // exit question, asked because sdc is open.
    EXPECT_TRUE(drives.commands("sdb").empty());
    EXPECT_EQ(drives.state("sdc").lockState, kAreaLocked);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{texts.text(msg::KLVS43)});
}

TEST_F(ExitTest, RefusedLockAtExitIsReportedAndTheExitGoesOn) {
    drives.inject("sdc", [](emu::DriveState& s) {
        s.faults.failOperationActive = true;
        s.faults.failOperation = static_cast<std::uint8_t>(emu::Operation::SetAreaState);
    });
    window.PMExitClick();
    EXPECT_TRUE(shell.closed);
    EXPECT_EQ(prompter.texts(), (std::vector<std::string>{texts.text(msg::KLVS43), "Device error!!"}));
    // The exit goes on, but the record still tells the truth about the area that stayed open.
    EXPECT_EQ(recordOf(1).areaState, kAreaUnlocked);
}

TEST_F(ExitTest, LockingEveryDriveTellsWhatEachDidInListOrder) {
    drives.blockOpen("sdb");
    // The default mode shows nothing and returns one entry per drive, in list order: sdb first,
    // then sdc.
    EXPECT_EQ(window.LockAllListedDrives().drives, (std::vector<DriveLock>{DriveLock::NotOpened, DriveLock::Locked}));
    drives.inject("sdc", [](emu::DriveState& s) {
        s.faults.failOperationActive = true;
        s.faults.failOperation = static_cast<std::uint8_t>(emu::Operation::SetAreaState);
    });
    // sdc is already locked from the first call, but the state change is sent again, so the fault
    // turns its entry from Locked into Refused.
    const LockAllOutcome outcome = window.LockAllListedDrives();
    EXPECT_EQ(outcome.drives, (std::vector<DriveLock>{DriveLock::NotOpened, DriveLock::Refused}));
    EXPECT_EQ(outcome.count(DriveLock::Refused), 1u);
    EXPECT_TRUE(prompter.asked.empty()) << "nothing is shown";
}

TEST_F(ExitTest, SleepLocksEverythingWithoutAskingAndTheDrivesAreReadAgainAfter) {
    EXPECT_EQ(window.PrepareForSleep().drives.size(), 2u);
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_FALSE(window.exitRequested()) << "the program goes on running";
    EXPECT_TRUE(shell.events.empty());
    EXPECT_EQ(drives.state("sdc").lockState, kAreaLocked);

    // Meanwhile another computer opened the selected drive's area: after the wake-up the window reads it.
    ASSERT_EQ(window.selectedDrive()->security.areaState, kAreaLocked);
    drives.inject("sdb", [](emu::DriveState& s) { s.lockState = kAreaUnlocked; });
    window.ResumeFromSleep();
    EXPECT_EQ(window.selectedDrive()->security.areaState, kAreaUnlocked);
}

TEST_F(ExitTest, SessionEndLocksEverythingWithoutAsking) {
    // The first drive in the list refuses. The second must be locked all the same, and the refusal
    // is not shown, as a message could hold up the session end.
    drives.inject("sdb", [](emu::DriveState& s) {
        s.faults.failOperationActive = true;
        s.faults.failOperation = static_cast<std::uint8_t>(emu::Operation::SetAreaState);
    });
    EXPECT_TRUE(window.QueryendSession());
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_TRUE(window.exitRequested());
    EXPECT_EQ(drives.state("sdc").lockState, kAreaLocked);
    EXPECT_EQ(shell.events.back(), "terminate");
}

// Where the system mounted the opened area, the lock button unmounts it first;
// programs that hold it keep it open and are named; a refusing service keeps it open.
TEST_F(LockTest, TheLockButtonUnmountsTheAreaFirstAndNamesWhatHoldsIt) {
    // The answer is what the fake mounter returns to the unmount. holdersLine has three meanings:
    // nullptr expects no KLVS62, an empty string expects KLVS62 alone, and other text expects it
    // on a line below KLVS62.
    struct Case {
        const char* what;
        bool mounted;
        MountOutcome answer;
        LockOutcome outcome;
        bool locked;
        const char* holdersLine;  // under KLVS62; nullptr: no such message
    };
    // The second name contains an escape character. It must appear as "le?ss", so that a process
    // name cannot bring control characters into the message.
    const std::vector<ProcessHolder> holders{{4242, "bash"}, {4250, "le\x1bss"}};
    const Case cases[] = {
        {"unmounted, then locked", true, {}, LockOutcome::Locked, true, nullptr},
        {"not mounted: nothing to unmount", false, {}, LockOutcome::Locked, true, nullptr},
        {"busy: named",
         true,
         {MountError::Busy, {}, "target is busy", holders},
         LockOutcome::VolumeInUse,
         false,
         "bash (pid 4242), le?ss (pid 4250)"},
        {"busy, nobody to name",
         true,
         {MountError::Busy, {}, "target is busy", {}},
         LockOutcome::VolumeInUse,
         false,
         ""},
        {"service refuses",
         true,
         {MountError::NotAuthorised, {}, "not authorised", {}},
         LockOutcome::DeviceError,
         false,
         nullptr},
        {"service gone meanwhile: locked as always",
         true,
         {MountError::NotAvailable, {}, {}, {}},
         LockOutcome::Locked,
         true,
         nullptr},
    };
    drives.plug("sdb");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMounter mounter;
        mounter.unmountAnswer = c.answer;
        services.mounter = &mounter;
        // Setting the drive up again opens the area anew, since some cases leave it locked. The
        // mounter is put into the services before the window is built on them.
        drives.setUp("sdb", kHalf, "Secret1", true);
        TFm_Main desktop{services, view, prompter};
        desktop.USBDeviceChange();
        prompter.asked.clear();
        const std::string volume = desktop.selectedDrive()->device.SecuredDriveName;
        ASSERT_FALSE(volume.empty());
        if (c.mounted) mounter.mountedAt[volume] = "/media/user/AREA";
        // Stays -1 when no unmount is asked. Otherwise the hook notes the drive's state at that
        // moment, which must still be unlocked, because an area locked first would vanish under a
        // mounted file system.
        int stateAtUnmount = -1;
        mounter.beforeUnmount = [&] { stateAtUnmount = drives.state("sdb").lockState; };

        prompter.answers = {Answer::Ok};
        EXPECT_EQ(desktop.LabelStatusLockUnlockClick(), c.outcome);
        EXPECT_EQ(drives.state("sdb").lockState, c.locked ? kAreaLocked : kAreaUnlocked);
        // A mounted area is unmounted with a single request, even when the answer is a refusal;
        // there is no second try.
        EXPECT_EQ(mounter.unmounted.size(), c.mounted ? 1u : 0u);
        if (c.mounted) {
            EXPECT_EQ(stateAtUnmount, kAreaUnlocked) << "unmounted before the lock";
        }
        std::vector<std::string> expected{texts.text(msg::KLVS42)};
        if (c.holdersLine != nullptr) {
            const std::string line = c.holdersLine;
            expected.push_back(texts.text(msg::KLVS62) + (line.empty() ? "" : "\n" + line));
        } else if (c.outcome == LockOutcome::DeviceError) {
            expected.push_back(texts.text(msg::KLVS31));
        }
        EXPECT_EQ(prompter.texts(), expected);
        // The mounter ends with this pass of the loop while services lives on, so the pointer must
        // not stay behind.
        services.mounter = nullptr;
    }
}

// At a session end every listed drive's area leaves the desktop before its
// lock; one that stays busy is locked all the same, as before.
TEST_F(LockTest, TheSessionEndUnmountsEachAreaBeforeLockingIt) {
    FakeMounter mounter;
    // The same busy answer that stops the lock button. At the session end it neither stops the
    // lock nor names the holders.
    mounter.unmountAnswer = {MountError::Busy, {}, "target is busy", {{4242, "bash"}}};
    services.mounter = &mounter;
    drives.plug("sdb");
    drives.setUp("sdb", kHalf, "Secret1", true);
    TFm_Main desktop{services, view, prompter};
    desktop.USBDeviceChange();
    const std::string volume = desktop.selectedDrive()->device.SecuredDriveName;
    mounter.mountedAt[volume] = "/media/user/AREA";
    int stateAtUnmount = -1;
    mounter.beforeUnmount = [&] { stateAtUnmount = drives.state("sdb").lockState; };
    prompter.asked.clear();
    EXPECT_TRUE(desktop.QueryendSession());
    // One request for the drive's volume, made while the area was still open, and no second try
    // after the busy answer.
    EXPECT_EQ(mounter.unmounted, std::vector<std::string>{volume});
    EXPECT_EQ(stateAtUnmount, kAreaUnlocked);
    EXPECT_EQ(drives.state("sdb").lockState, kAreaLocked);
    EXPECT_TRUE(prompter.asked.empty());
    services.mounter = nullptr;
}

}  // namespace
}  // namespace qv::testing
