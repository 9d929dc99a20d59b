// The Login page: the password check, the attempt counter and the hint.
#include <functional>
#include <optional>
#include <string_view>

#include "app/AreaOpening.h"
#include "app/ChangePasswordPage.h"
#include "device/VendorCommands.h"
#include "tests/app/AppFixture.h"
#include "tests/app/MountFakes.h"

namespace qv::testing {
namespace {

class LoginTest : public MainWindowTest {
protected:
    // A drive with password "Secret1" whose Protected Area is locked, selected, on the Login page.
    void SetUp() override {
        drives.plug("sdb");
        drives.setUp("sdb", kHalf, "Secret1", false);
        window.USBDeviceChange();
        // On a locked area with a password this click sends nothing to unlock but leads to the
        // Login page, where the tests start.
        window.LabelStatusLockUnlockClick();
        ASSERT_EQ(view.page, Page::Login);
        drives.clearLog("sdb");
    }

    // Calls the login handler directly to get its outcome. The typed text is set anew on each call
    // because a failed login empties the field.
    LoginOutcome typeAndLogin(const std::string& password) {
        view.setCaption(Control::Edit5Password, password);
        return window.LabelLoginClick();
    }

    // Looks only at commands logged since the last clearLog, which SetUp calls at its end.
    bool sentAny(const std::string& op) const {
        const auto log = drives.commands("sdb");
        return std::find(log.begin(), log.end(), op) != log.end();
    }
};

TEST_F(LoginTest, TheStatusTabStaysLitAndLeadsBack) {
    // TS11 is the Status tab in its lit form and TS10 the unlit one, so exactly one of the two may
    // show. The lit tab still takes a click, which is the way back from the Login page.
    EXPECT_TRUE(view.get(Control::TS11).visible);
    EXPECT_FALSE(view.get(Control::TS10).visible);
    for (const Control other : {Control::TS21, Control::TS31, Control::TS41}) {
        EXPECT_FALSE(view.get(other).visible) << controlName(other);
    }
    window.controlClicked(Control::TS11);
    EXPECT_EQ(view.page, Page::Status);
    EXPECT_EQ(areaStatus(), "Locked");
    EXPECT_FALSE(sentAny("set-area-state")) << "going back sends nothing to unlock";
}

TEST_F(LoginTest, CorrectPasswordUnlocksTheDrive) {
    EXPECT_EQ(typeAndLogin("Secret1"), LoginOutcome::Unlocked);
    // The drive, the window's record and the page must agree. Checking the drive by itself would
    // miss a window that still shows the old state.
    EXPECT_EQ(drives.state("sdb").lockState, kAreaUnlocked);
    EXPECT_EQ(recordOf(0).areaState, kAreaUnlocked);
    EXPECT_EQ(view.page, Page::Status);
    EXPECT_EQ(areaStatus(), "Unlocked");
    EXPECT_TRUE(prompter.asked.empty());
}

// The decoded password is kept only for the comparison: neither the
// selection nor a login, right or wrong, leaves it in the drive's record.
TEST_F(LoginTest, TheDrivesRecordKeepsNoDecodedPassword) {
    // Looks at every byte of the buffer, not just the first passwordLength ones, so a remainder
    // further on would be found too.
    const auto noPassword = [this] {
        const auto& password = recordOf(0).password;
        return std::all_of(password.begin(), password.end(), [](std::uint8_t b) { return b == 0; });
    };
    EXPECT_TRUE(noPassword());
    // "Secret1" has 7 characters. The length stays in the record because the window needs it to
    // tell a drive with a password from one without.
    EXPECT_EQ(recordOf(0).passwordLength, 7);  // still known to be set
    // The wrong attempt comes first, as it has to clear the buffer on its own path; after the
    // right one the area would already be open.
    typeAndLogin("secret1");
    EXPECT_TRUE(noPassword());
    typeAndLogin("Secret1");
    EXPECT_EQ(drives.state("sdb").lockState, kAreaUnlocked);
    EXPECT_TRUE(noPassword());
}

TEST_F(LoginTest, WrongPasswordsThenTheRightOne) {
    struct Attempt {
        const char* typed;
        const char* message;  // nullptr: none
        std::uint8_t countAfter;
        LoginOutcome outcome;
    };
    // The attempts build on each other: the count goes 1, 2 and then back to 0 with the right
    // password. "Secret12" begins with the right password, so a comparison that stops at the
    // stored length would let it in.
    const Attempt attempts[] = {
        {"secret1", "Incorrect password!!", 1, LoginOutcome::WrongPassword},  // case counts
        {"Secret12", "Incorrect password!!", 2, LoginOutcome::WrongPassword},
        {"Secret1", nullptr, 0, LoginOutcome::Unlocked},
    };
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(a.typed);
        prompter.asked.clear();
        EXPECT_EQ(typeAndLogin(a.typed), a.outcome);
        EXPECT_EQ(recordOf(0).attemptCount, a.countAfter);
        if (a.message) {
            ASSERT_EQ(prompter.texts(), std::vector<std::string>{a.message});
            EXPECT_EQ(view.page, Page::Login);
            // The field is emptied after a failure, so the next attempt starts from nothing and
            // the wrong text does not stay on the page.
            EXPECT_EQ(view.get(Control::Edit5Password).caption, "");
            EXPECT_EQ(drives.state("sdb").lockState, kAreaLocked);
        } else {
            EXPECT_TRUE(prompter.asked.empty());
        }
    }
    EXPECT_EQ(drives.state("sdb").lockState, kAreaUnlocked);
}

TEST_F(LoginTest, ThreeEmptyAttemptsEndOnTheStatusPageWithoutReadingTheBlock) {
    EXPECT_EQ(typeAndLogin(""), LoginOutcome::WrongPassword);
    EXPECT_EQ(typeAndLogin(""), LoginOutcome::WrongPassword);
    EXPECT_EQ(view.page, Page::Login);
    // An empty password counts like a wrong one. The third failure shows KLVS26 in place of the
    // usual message and leaves the Login page.
    EXPECT_EQ(typeAndLogin(""), LoginOutcome::AttemptsExhausted);
    EXPECT_EQ(prompter.texts(),
              (std::vector<std::string>{"Incorrect password!!", "Incorrect password!!", texts.text(msg::KLVS26)}));
    EXPECT_EQ(view.page, Page::Status);
    // An empty entry cannot match, so it is turned down before the stored password is fetched from
    // the drive.
    for (const std::string& op : drives.commands("sdb")) {
        EXPECT_NE(op, "read-sectors:5") << "the security area is not read";
    }
}

TEST_F(LoginTest, ThirdFailureLocksOutUntilTheListIsRebuilt) {
    for (int i = 0; i < 3; ++i) typeAndLogin("wrong");
    EXPECT_EQ(recordOf(0).attemptCount, 3);
    EXPECT_EQ(prompter.texts().back(), texts.text(msg::KLVS26));

    // Refused on entry, and a click with the right password is refused too.
    prompter.asked.clear();
    // The limit is checked in two places: on entering the page, and in the login itself, which is
    // tried below with the right password while the Status page is showing.
    EXPECT_EQ(window.setTSLogin(true), PageEntry::AttemptsExhausted);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{texts.text(msg::KLVS26)});
    EXPECT_EQ(view.page, Page::Status);
    EXPECT_EQ(typeAndLogin("Secret1"), LoginOutcome::AttemptsExhausted);
    EXPECT_EQ(drives.state("sdb").lockState, kAreaLocked);

    // Re-selecting keeps the count; any volume arriving or leaving resets it.
    drives.plug("sdc");
    // An arrival does not rebuild the list at once. It starts a delay, so the count is still 3
    // here, and it drops to 0 only when the clock has moved by kDeviceChangeDelayMs and pollTimers
    // runs.
    window.OnDeviceChange(DeviceChange::VolumeArrived);
    EXPECT_EQ(recordOf(0).attemptCount, 3);
    clock.advance(kDeviceChangeDelayMs);
    window.pollTimers();
    EXPECT_EQ(recordOf(0).attemptCount, 0);

    // The lockout is gone with the rebuilt list, so the Login page opens again and the right
    // password is accepted.
    window.LabelStatusLockUnlockClick();
    typeAndLogin("Secret1");
    EXPECT_EQ(drives.state("sdb").lockState, kAreaUnlocked);
}

TEST_F(LoginTest, ReselectionKeepsTheCountAndARemovalResetsIt) {
    drives.plug("sdc");
    // The list is rebuilt before any attempt is made, because a rebuild sets the count back to 0
    // and would spoil the 2 expected below.
    window.USBDeviceChange();
    window.LabelStatusLockUnlockClick();
    typeAndLogin("wrong");
    typeAndLogin("wrong");
    select(1);
    select(0);
    EXPECT_EQ(recordOf(0).attemptCount, 2);

    drives.unplug("sdc");
    // Unlike an arrival, a removal rebuilds the list at once: the clock is not moved here, yet the
    // count is already 0.
    window.OnDeviceChange(DeviceChange::VolumeRemoved);
    EXPECT_EQ(recordOf(0).attemptCount, 0);
}

TEST_F(LoginTest, AreaAlreadyOpenOnTheDriveSendsNoStateChange) {
    // The area is opened behind the window's back, so its record still says locked. The login has
    // to go by the state on the drive: it sends no state change and just corrects the record.
    drives.inject("sdb", [](emu::DriveState& s) { s.lockState = kAreaUnlocked; });
    typeAndLogin("Secret1");
    EXPECT_FALSE(sentAny("set-area-state"));
    EXPECT_EQ(recordOf(0).areaState, kAreaUnlocked);
}

TEST_F(LoginTest, RefusedUnlockIsReportedAndNotShownAsDone) {
    // Only the state change fails, so the password is still read and found right. The failure must
    // therefore show as a device error and leave the record and the page at locked.
    drives.inject("sdb", [](emu::DriveState& s) {
        s.faults.failOperationActive = true;
        s.faults.failOperation = static_cast<std::uint8_t>(emu::Operation::SetAreaState);
    });
    typeAndLogin("Secret1");
    // The window's message first, then the command that failed and what came back.
    EXPECT_EQ(prompter.texts(),
              std::vector<std::string>{"Device error!!\nCommand: 0xFC/0x06\nThe drive answered: OS error 5"});
    EXPECT_EQ(recordOf(0).areaState, kAreaLocked);
    EXPECT_EQ(areaStatus(), "Locked");
    EXPECT_EQ(drives.state("sdb").lockState, kAreaLocked);
}

// Every device error the window tells keeps "Device error!!" first; below
// it, what failed: the command and the drive's sense or the system's error,
// a write that did not read back, and the part a setup or format was writing.
TEST_F(LoginTest, ADeviceErrorTellsWhatFailedBelowTheMessage) {
    // A fault with an operation is told as opcode and operation, here 0xFC/0x05. The second fault
    // has no operation and is told by its opcode alone, 0x28.
    DeviceFault sense;
    sense.opcode = 0xFC;
    sense.operation = 0x05;
    sense.category = ResultCategory::CheckCondition;
    sense.senseKey = 3;
    sense.asc = 0x0C;
    sense.ascq = 2;
    DeviceFault status;
    status.opcode = 0x28;
    status.category = ResultCategory::Status;
    status.scsiStatus = 0x08;
    // The text given first, such as "divide the drive", does not appear in what the user is told;
    // the command, the answer and the written part do.
    DriveFailure table = DriveFailure::device("divide the drive", sense);
    table.written = WrittenPart::AreaTable;
    // No fault is attached but a written part is named. That pair is told as a write the drive
    // took but did not keep.
    DriveFailure notKept = DriveFailure::device("format the Free Area");
    notKept.written = WrittenPart::FreeArea;
    struct Case {
        DriveFailure failure;
        const char* told;
    } cases[] = {
        {table,
         "Device error!!\nCommand: 0xFC/0x05\nThe drive answered: SK 0x03 ASC 0x0C ASCQ 0x02\n"
         "Being written: Area table"},
        {DriveFailure::device("read the area table", status),
         "Device error!!\nCommand: 0x28\nThe drive answered: SCSI status 0x08"},
        {notKept, "Device error!!\nThe drive took the write but did not keep it.\nBeing written: Free Area"},
        {DriveFailure::device("lock the Protected Area"), "Device error!!"},
    };
    // The last case has neither a fault nor a written part, so the message stands alone with no
    // line below it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        EXPECT_EQ(window.deviceErrorText(c.failure), c.told);
    }
}

// The drive is pulled out as the security slots are read at the login: the
// drive gone, never a wrong password, and no attempt is counted.
TEST_F(LoginTest, AnUnreadBlockIsNoWrongPassword) {
    drives.inject("sdb", [](emu::DriveState& s) {
        s.faults.vanishOperationActive = true;  // the area table is read first, then the slots
        s.faults.vanishOperation = static_cast<std::uint8_t>(emu::Operation::ReadSectors);
        // The countdown counts ReadSectors: the first one, for the area table, still succeeds, and
        // the drive is gone at the second, which would fetch the slots.
        s.faults.vanishCountdown = 2;
    });
    EXPECT_EQ(typeAndLogin("Secret1"), LoginOutcome::DeviceError);
    // The password could not be compared, so the attempt may not count; otherwise a loose cable
    // could use up the three tries.
    EXPECT_EQ(recordOf(0).attemptCount, 0);
    const std::vector<std::string> told = prompter.texts();
    ASSERT_FALSE(told.empty());
    // The lost connection must be told first. Other messages may follow it, but none of them may
    // speak of an incorrect password.
    EXPECT_EQ(told.front(), "Device is not connected to PC.\nPlease disconnect the device and insert it again to PC.");
    EXPECT_EQ(std::count(told.begin(), told.end(), "Incorrect password!!"), 0);
}

TEST_F(LoginTest, EnterKeyLogsInOnlyWithText) {
    view.setCaption(Control::Edit5Password, "");
    // Enter on an empty field must not start a login, since an empty attempt would count as a
    // failure. The button keeps its normal picture.
    window.Edit5PasswordKeyUp(Key::Enter);
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_EQ(view.get(Control::ImageLogin).tag, 0);
    EXPECT_EQ(view.get(Control::ImageLogin).picture, "button_normal");

    view.setCaption(Control::Edit5Password, "Secret");
    // Any key with text in the field lights the button and sets its tag, but only Enter logs in.
    // "Secret" is not the password, so the area stays locked here in any case.
    window.Edit5PasswordKeyUp(Key::Other);
    EXPECT_EQ(view.get(Control::ImageLogin).tag, kLoginFrozenTag);
    EXPECT_EQ(view.get(Control::ImageLogin).picture, "button_hover");
    EXPECT_EQ(drives.state("sdb").lockState, kAreaLocked);

    view.setCaption(Control::Edit5Password, "Secret1");
    window.Edit5PasswordKeyUp(Key::Enter);
    EXPECT_EQ(drives.state("sdb").lockState, kAreaUnlocked);
}

TEST_F(LoginTest, ForgetPasswordShowsTheHint) {
    window.controlClicked(Control::Label1ForgetPassword);
    // The caption is the hint text stored with the drive's password, and the link turns grey once
    // it has been used.
    EXPECT_EQ(view.get(Control::Label1PasswordHint).caption, "hint");
    EXPECT_EQ(view.get(Control::Label1ForgetPassword).colour, Colour::Grey);
}

TEST_F(LoginTest, PasswordLongerThanAnyStoredOneNeverMatches) {
    // The text has 7 + 40 = 47 characters and begins with the right password. If it were cut to
    // the stored length it would match, so it has to be refused as it stands and counted as one
    // failure.
    typeAndLogin("Secret1" + std::string(40, 'x'));
    EXPECT_EQ(recordOf(0).attemptCount, 1);
    EXPECT_EQ(drives.state("sdb").lockState, kAreaLocked);
}

// A drive whose Free Area unit is not the size its area table gives (what a
// setup stopped half-way leaves), with a password set and the Protected Area
// locked: every way toward opening the area or storing a password refuses
// with the needs-setup message before any password is compared; nothing is
// opened, written or counted.
TEST_F(MainWindowTest, LoginAndPasswordRefuseADriveThatNeedsSetup) {
    drives.plug("sdb");
    drives.setUp("sdb", kHalf, "Secret1", false);
    // Makes the Free Area unit 2048 smaller than the area table says. This comes before the list
    // is built, so the window reads the mismatch from the drive.
    drives.inject("sdb", [](emu::DriveState& s) { s.freeArea.size -= 2048; });
    window.USBDeviceChange();
    // The cases below prove nothing unless the window has already recognised the state.
    ASSERT_EQ(window.setTSStatus().state, StatusState::NeedsSetup);
    // The fields are filled in correctly: the right old password and two equal new ones. The
    // refusal can then come only from the state of the drive and not from a check of the input.
    const auto typeOnPasswordPage = [this] {
        view.type(Control::Edit3OldPassword, "Secret1");
        view.type(Control::Edit3NewPassword, "Brand-new");
        view.type(Control::Edit3ConfirmPassword, "Brand-new");
        view.type(Control::Edit3Hint, "h");
    };
    struct Case {
        const char* name;
        std::function<bool()> refused;
    } cases[] = {
        {"the Login page", [&] { return window.setTSLogin(true) == PageEntry::NeedsSetup; }},
        {"the Status page's Unlock", [&] { return window.LabelStatusLockUnlockClick() == LockOutcome::NeedsSetup; }},
        {"the login itself",
         [&] {
             // Shows the page directly, past the entry check that would refuse it. This way the
             // login handler has to make the check itself; the password save below is tried in the
             // same way.
             view.showPage(Page::Login);
             view.setCaption(Control::Edit5Password, "Secret1");
             return window.LabelLoginClick() == LoginOutcome::NeedsSetup;
         }},
        {"the Change Password page",
         [&] { return window.passwordPage().setTSChangePassword(true, true) == PageEntry::NeedsSetup; }},
        {"the password save",
         [&] {
             view.showPage(Page::ChangePassword);
             typeOnPasswordPage();
             return window.passwordPage().LabelSetPasswordClick() == PasswordOutcome::NeedsSetup;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.asked.clear();
        drives.clearLog("sdb");
        EXPECT_TRUE(c.refused());
        EXPECT_EQ(prompter.texts(), std::vector<std::string>{texts.text(msg::KLVS51)});
        EXPECT_EQ(view.page, Page::Status);
        for (const std::string& op : drives.commands("sdb")) {
            // rfind with position 0 finds the text only at the very start, so this rules out every
            // command whose name begins with "write".
            EXPECT_NE(op.rfind("write", 0), 0u) << op;
            EXPECT_NE(op, "read-sectors:5") << "no password slot is read";
            EXPECT_NE(op, "set-area-state");
            EXPECT_NE(op, "authenticate");
        }
        EXPECT_EQ(drives.state("sdb").lockState, 0);
        EXPECT_EQ(recordOf(0).attemptCount, 0) << "a refusal is no failed attempt";
    }
}

TEST(UnlockedAreaOpenerTest, MountsAndShowsTheAreaOnlyWhereAndWhenItShould) {
    // serviceRuns and refusal differ: the first says whether a mount service is there at all, the
    // second how it answers a request it does receive.
    struct Case {
        const char* what;
        bool serviceRuns;
        const char* stored;  // nullptr: nothing stored
        MountError refusal;
        bool openerStarts;
        AreaOpeningResult result;
        bool mountAsked;
        bool folderShown;
    };
    // Only a stored "0" turns the opening off; nothing stored, or a value such as "yes", leaves it
    // on. A service that goes away after being asked gives the same result as one that was not
    // there, and a refusal is a failure of its own. When the file manager does not start, the area
    // stays mounted.
    const Case cases[] = {
        {"on by default", true, nullptr, MountError::None, true, AreaOpeningResult::Shown, true, true},
        {"stored on", true, "1", MountError::None, true, AreaOpeningResult::Shown, true, true},
        {"an unreadable value leaves it on", true, "yes", MountError::None, true, AreaOpeningResult::Shown, true, true},
        {"turned off", true, "0", MountError::None, true, AreaOpeningResult::TurnedOff, false, false},
        {"no service", false, nullptr, MountError::None, true, AreaOpeningResult::NotOffered, false, false},
        {"service refuses", true, nullptr, MountError::NotAuthorised, true, AreaOpeningResult::MountFailed, true,
         false},
        {"service gone meanwhile", true, nullptr, MountError::NotAvailable, true, AreaOpeningResult::NotOffered, true,
         false},
        {"no file manager", true, nullptr, MountError::None, false, AreaOpeningResult::NotShown, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMounter mounter;
        mounter.runs = c.serviceRuns;
        mounter.refusal = c.refusal;
        FakeFolderOpener folders;
        folders.starts = c.openerStarts;
        MemorySettings settings;
        if (c.stored != nullptr) settings.values[std::string(kSettingOpenAfterUnlock)] = c.stored;
        UnlockedAreaOpener opener(&mounter, &folders, &settings);
        EXPECT_EQ(opener.offered(), c.serviceRuns);
        const AreaOpening opening = opener.afterUnlock("sdc");
        EXPECT_EQ(opening.result, c.result);
        EXPECT_EQ(mounter.mounted, c.mountAsked ? std::vector<std::string>{"sdc"} : std::vector<std::string>{});
        // The fake notes the folder even when it is told not to start, so the last case still
        // expects one entry.
        EXPECT_EQ(folders.opened,
                  c.folderShown ? std::vector<std::string>{"/media/user/sdc"} : std::vector<std::string>{});
        EXPECT_TRUE(settings.values.size() <= 1);
    }
}

TEST(UnlockedAreaOpenerTest, TheChoiceIsRememberedForTheNextStart) {
    FakeMounter mounter;
    FakeFolderOpener folders;
    MemorySettings settings;
    {
        UnlockedAreaOpener first(&mounter, &folders, &settings);
        EXPECT_TRUE(first.chosen());
        first.choose(false);
    }
    UnlockedAreaOpener second(&mounter, &folders, &settings);
    EXPECT_FALSE(second.chosen());
    EXPECT_EQ(second.afterUnlock("sdc").result, AreaOpeningResult::TurnedOff);
    second.choose(true);
    EXPECT_TRUE(UnlockedAreaOpener(&mounter, &folders, &settings).chosen());
    // Without a store the choice holds for this run only.
    UnlockedAreaOpener unstored(&mounter, &folders, nullptr);
    // With no store at all the choice still has to work, held in the object itself.
    unstored.choose(false);
    EXPECT_FALSE(unstored.chosen());
}

// Through the Login page: a right password mounts the opened area's volume
// and shows its folder; a wrong one asks nothing of the mount service.
TEST_F(LoginTest, AnUnlockMountsTheAreaAndShowsItsFolder) {
    FakeMounter mounter;
    FakeFolderOpener folders;
    MemorySettings settings;
    // The services are filled in before a second window is built on them. That window uses the
    // same view as the fixture's, so it has to read the drives and open the Login page itself.
    services.mounter = &mounter;
    services.folderOpener = &folders;
    services.settings = &settings;
    TFm_Main desktop{services, view, prompter};
    desktop.USBDeviceChange();
    desktop.LabelStatusLockUnlockClick();
    ASSERT_EQ(view.page, Page::Login);
    const std::string volume = desktop.selectedDrive()->device.SecuredDriveName;
    ASSERT_FALSE(volume.empty());

    view.setCaption(Control::Edit5Password, "secret1");
    EXPECT_EQ(desktop.LabelLoginClick(), LoginOutcome::WrongPassword);
    // A wrong password must stop before the mounting step, as the area is still locked and there
    // is nothing to mount.
    EXPECT_TRUE(mounter.mounted.empty());
    EXPECT_TRUE(folders.opened.empty());

    view.setCaption(Control::Edit5Password, "Secret1");
    EXPECT_EQ(desktop.LabelLoginClick(), LoginOutcome::Unlocked);
    EXPECT_EQ(drives.state("sdb").lockState, kAreaUnlocked);
    // One request, and for the volume of the Protected Area; the folder shown is the mount point
    // that the fake derives from that name.
    EXPECT_EQ(mounter.mounted, std::vector<std::string>{volume});
    EXPECT_EQ(folders.opened, std::vector<std::string>{"/media/user/" + volume});
    EXPECT_EQ(desktop.lastAreaOpening().result, AreaOpeningResult::Shown);
}

// The usual window (no mount service, as with emulated drives) does nothing new.
TEST_F(LoginTest, WithoutAMountServiceAnUnlockOnlyOpensTheArea) {
    // The fixture's own window has no mounter. The unlock still succeeds, and NotOffered is a
    // quiet result that shows no message.
    EXPECT_FALSE(window.areaOpener().offered());
    EXPECT_EQ(typeAndLogin("Secret1"), LoginOutcome::Unlocked);
    EXPECT_EQ(window.lastAreaOpening().result, AreaOpeningResult::NotOffered);
    EXPECT_TRUE(prompter.asked.empty());
}

}  // namespace
}  // namespace qv::testing
