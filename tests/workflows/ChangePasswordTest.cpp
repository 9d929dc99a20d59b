// The Change Password page in set and change mode, on an emulated drive with
// a Protected Area of 100,000 sectors.
#include <algorithm>
#include <functional>

#include "areamap/AreaMap.h"
#include "device/VendorCommands.h"
#include "emulator/CommandLog.h"
#include "emulator/DriveState.h"
#include "tests/lang/RecordingLanguageView.h"
#include "tests/workflows/WorkflowFixture.h"

namespace qv::testing {
namespace {

// Drives the Change Password page with a recorded view, prompter and clipboard and compares what
// it reports with what the emulated drive really holds. A test usually plugs a drive, opens the
// page, fills the four fields, saves, and then checks the outcome, the messages, the colours and
// the bytes on the drive. Refused saves are proved by comparing the area table and the security
// slots before and after. Successful ones are proved by locking the drive again and logging in.
// The page must be opened before the fields are filled, because opening it decides whether the old
// password field can be typed in.
constexpr Control kOld = Control::Edit3OldPassword;
constexpr Control kNew = Control::Edit3NewPassword;
constexpr Control kConfirm = Control::Edit3ConfirmPassword;
constexpr Control kHint = Control::Edit3Hint;

// googletest builds a new fixture for each test, so drives, messages and attempt counts never
// carry over from one test to the next. Within a test they do, which is why the loops below reset
// them by hand.
class PasswordPageTest : public WorkflowTest {
protected:
    ChangePasswordPage& page() { return window.passwordPage(); }

    // A drive with a Protected Area and the given password ("" for none), unlocked.
    void plugDrive(const std::string& password) {
        // The volumes come from the drive's state at listing time, so the setup has to be finished
        // before listAndSelect.
        drives.plug("sdb");
        drives.setUp("sdb", 100'000, password, true);
        listAndSelect();
    }
    void fill(const std::string& oldPassword, const std::string& fresh, const std::string& confirm,
              const std::string& hint) {
        // In set mode the old password field is disabled and shows a notice instead of an entry.
        // Typing there would overwrite the notice, so oldPassword is ignored in that mode.
        if (view.isEnabled(kOld)) view.type(kOld, oldPassword);
        view.type(kNew, fresh);
        view.type(kConfirm, confirm);
        view.type(kHint, hint);
        // The key releases that bring the save button on.
        page().Edit3OldPasswordKeyUp(Key::Other);
        page().Edit3NewPasswordKeyUp(Key::Other);
        page().Edit3ConfirmPasswordKeyUp(Key::Other);
        page().Edit3HintKeyUp(Key::Other);
    }
    // The save action, also where the button would still be dark.
    PasswordOutcome save() {
        // Drops the messages of earlier steps, so a test can compare prompter.texts() with exactly
        // what this save said. Answers queued in prompter.answers survive it, which the long hint
        // test relies on.
        forget();
        return page().LabelSetPasswordClick();
    }
    // Locks the drive as a power cycle does and tries a login with password.
    bool loginOpens(const std::string& password) {
        drives.inject("sdb", emu::powerOn);
        // The power cycle changes only the emulated drive. The program's own record must be set to
        // locked as well, or it would still count the area as open.
        selectedRecord().areaState = 0;
        // Earlier wrong guesses would otherwise add up to the limit of three and refuse even the
        // right password. A test that wants to reach the limit must therefore log in without this
        // helper.
        selectedRecord().attemptCount = 0;
        view.type(Control::Edit5Password, password);
        window.LabelLoginClick();
        // The answer is read from the drive's lock state and not from the page, so a login that
        // merely looks successful does not count.
        return drives.state("sdb").lockState == kAreaUnlocked;
    }
    // Returns a copy, so a table taken before a save stays as it was and can be compared with one
    // taken afterwards.
    std::array<std::uint8_t, 512> table() { return drives.state("sdb").areaTable; }
};

// Follows set mode from the opened page through the lit button to the stored record, and ends with
// two logins that prove the drive took the password.
TEST_F(PasswordPageTest, SetModeSavesANewPasswordThatThenOpensTheArea) {
    plugDrive("");
    window.controlClicked(Control::LabelChangePassword);

    ASSERT_EQ(view.page, Page::ChangePassword);
    EXPECT_EQ(view.get(Control::Label3T).caption, "<KLVS35>");
    EXPECT_EQ(view.get(kOld).caption, "no password specified");
    EXPECT_FALSE(view.get(kOld).enabled);
    // The field holds a notice in this mode, not a secret, so it has to be readable.
    EXPECT_FALSE(view.get(kOld).masked);
    EXPECT_EQ(view.get(kOld).colour, Colour::Silver);
    EXPECT_EQ(view.focus, kNew);
    EXPECT_TRUE(view.get(Control::ImagePasswordLock).visible);
    EXPECT_FALSE(view.get(Control::ImagePasswordUnlock).visible);
    // The four tabs look alike here, TS10 to TS40 shown and TS11 to TS41 hidden, because this page
    // belongs to none of them.
    for (const Control tab : {Control::TS10, Control::TS20, Control::TS30, Control::TS40}) {
        EXPECT_TRUE(view.get(tab).visible) << controlName(tab);
    }
    for (const Control tab : {Control::TS11, Control::TS21, Control::TS31, Control::TS41}) {
        EXPECT_FALSE(view.get(tab).visible) << controlName(tab);
    }

    // The save button comes on once new password, confirmation and hint are typed.
    EXPECT_FALSE(view.isEnabled(Control::LabelSetPassword));
    view.type(kNew, "n3w-Pass");
    page().Edit3NewPasswordKeyUp(Key::Other);
    view.type(kConfirm, "n3w-Pass");
    page().Edit3ConfirmPasswordKeyUp(Key::Other);
    EXPECT_FALSE(view.isEnabled(Control::LabelSetPassword));
    view.type(kHint, "pets");
    page().Edit3HintKeyUp(Key::Other);
    EXPECT_TRUE(view.isEnabled(Control::LabelSetPassword));
    EXPECT_TRUE(view.isEnabled(Control::ImageSetPassword));

    forget();
    // Goes through the window's dispatch instead of save(), so the way from the button to its
    // handler is covered too.
    window.controlClicked(Control::LabelSetPassword);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS20>"});
    EXPECT_EQ(view.page, Page::Status);
    for (const Control field : {kOld, kNew, kConfirm, kHint}) {
        EXPECT_EQ(view.get(field).caption, "") << controlName(field);
    }
    const SecurityRecord& live = selectedRecord();
    // "n3w-Pass" has 8 characters. The length is kept in the live record although the password
    // bytes beside it are zero.
    EXPECT_EQ(live.passwordLength, 8);
    EXPECT_TRUE(std::all_of(live.password.begin(), live.password.end(), [](std::uint8_t b) { return b == 0; }))
        << "the new password stays only on the drive, encrypted";
    EXPECT_EQ(live.areaState, kAreaUnlocked);
    // The hint is stored with two bytes per character, low byte first: "pets" takes 4 * 2 = 8
    // bytes, with 'p' in byte 0 and 0 in byte 1.
    EXPECT_EQ(live.hintLength, 8);
    EXPECT_EQ(live.hintDisplay[0], 'p');
    EXPECT_EQ(live.hintDisplay[1], 0);

    // The tagged record went to byte 128 of the empty record list.
    const auto sector = table();
    // The first byte of a record is its length, which leads to the next record; the 93-byte chain
    // further down is built on the same rule.
    EXPECT_EQ(sector[128], 34);
    EXPECT_EQ(sector[129], 3);
    const auto record = TaggedRecord::decode(std::span<const std::uint8_t>(sector).subspan(128), config.tagConstant);
    // Must be an ASSERT: the next line dereferences the optional, which is empty when decoding
    // fails.
    ASSERT_TRUE(record);
    EXPECT_TRUE(std::all_of(record->values.begin(), record->values.end(), [](std::uint8_t v) { return v <= 254; }));

    // The wrong password comes first to show that the area is really locked. Each call locks the
    // drive anew, so the second result owes nothing to the first.
    EXPECT_FALSE(loginOpens("wrong"));
    EXPECT_TRUE(loginOpens("n3w-Pass"));
}

// Change mode differs from set mode from the start: the old password field is enabled, masked and
// focused. The test also pins the exact sequence of drive commands a save sends.
TEST_F(PasswordPageTest, ChangeModeReplacesThePassword) {
    plugDrive("old-one");
    window.controlClicked(Control::LabelChangePassword);
    ASSERT_EQ(view.page, Page::ChangePassword);
    EXPECT_EQ(view.get(Control::Label3T).caption, "<KLVS17>");
    EXPECT_TRUE(view.get(kOld).enabled);
    EXPECT_TRUE(view.get(kOld).masked);
    EXPECT_EQ(view.get(kOld).colour, Colour::Yellow);
    EXPECT_EQ(view.focus, kOld);
    EXPECT_TRUE(view.get(Control::ImagePasswordUnlock).visible);

    // Typing feedback: the old password is compared with the drive's record.
    view.type(kOld, "old-on");
    // "old-on" is one character short of the real password, so a matching beginning is not enough
    // to turn the field green.
    page().Edit3OldPasswordExit();
    EXPECT_EQ(view.get(kOld).colour, Colour::Red);
    view.type(kOld, "old-one");
    page().Edit3OldPasswordExit();
    EXPECT_EQ(view.get(kOld).colour, Colour::MoneyGreen);

    fill("old-one", "Brand-new", "Brand-new", "hint");
    // Cleared after the page was opened and filled, so the list below holds only the commands of
    // the save and of the Status page after it.
    drives.clearLog("sdb");
    EXPECT_EQ(save(), PasswordOutcome::Changed);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS20>"});
    // The order matters beyond this test: the second write-sectors is the slot's write and the
    // fourth read-sectors its read-back, and the pulled-out-drive test counts on these positions.
    // If the sequence changes, its numbers must change too.
    const std::vector<std::string> expected{
        "read-challenge", "session-handshake", "read-capacity", "read-sectors", "read-challenge", "session-handshake",
        // both units' sizes against the table: a drive that needs setup stores no password
        "read-capacity10", "read-capacity10", "read-challenge", "session-handshake", "read-sectors", "read-sectors",
        "write-sectors", "write-sectors",
        "read-sectors",  // the slot read back
        "query-area-state", "read-challenge", "session-handshake",
        // the Status page that follows refreshes the area map and asks both units their sizes
        "read-challenge", "session-handshake", "read-capacity", "read-sectors", "read-challenge", "session-handshake",
        "read-capacity10", "read-capacity10"};
    EXPECT_EQ(drives.commands("sdb"), expected) << "the area was open: no authenticated exchange";

    EXPECT_FALSE(loginOpens("old-one"));
    EXPECT_TRUE(loginOpens("Brand-new"));
}

// The drive pulled out at the commands that write the new record: the report
// says the new password may be in force and is to be tried first (not
// "Device error!!", which sends the user back to the old one); after a
// replug the Login page tells a wrong password, and the last attempt spent,
// with that caution until a login opens.
TEST_F(PasswordPageTest, DrivePulledOutWhileTheRecordIsWrittenSaysTheNewPasswordMayHold) {
    qv::test::MemorySettings settings;  // where the interrupted save is marked
    services.settings = &settings;
    struct Case {
        const char* name;
        emu::Operation operation;
        std::uint32_t nth;
        bool newPasswordHolds;
    };
    // The numbers count commands of one kind from the start of the save. Lost at write 2, the slot
    // never takes the new block and the old password stays in force; lost at read 4, the slot is
    // already written and the new one holds.
    const Case cases[] = {
        {"at the slot's write", emu::Operation::WriteSectors, 2, false},
        {"at the slot's read-back", emu::Operation::ReadSectors, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plugDrive("old-one");
        window.controlClicked(Control::LabelChangePassword);
        fill("old-one", "Brand-new", "Brand-new", "hint");
        // Armed only after the page is open and filled, so that no earlier command uses up the
        // countdown.
        drives.inject("sdb", [&](emu::DriveState& s) {
            s.faults.vanishOperationActive = true;
            s.faults.vanishOperation = static_cast<std::uint8_t>(c.operation);
            s.faults.vanishCountdown = c.nth;
        });
        // The outcome is the same DeviceError that a save refused before writing gives. Only the
        // message differs: <KLVS52> here, <KLVS31> there.
        EXPECT_EQ(save(), PasswordOutcome::DeviceError);
        EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS52>"});
        drives.replug("sdb");
        listAndSelect();
        // Remembered after the replug: a wrong password is told with the same caution.
        prompter.asked.clear();
        EXPECT_FALSE(loginOpens("Wrong-one"));
        EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS60>"});
        // The third wrong password in a row ends the attempts, with the caution after it.
        view.type(Control::Edit5Password, "Wrong-two");
        // Called directly, because loginOpens would set the attempt count back to zero.
        // "Wrong-one" was attempt 1, this is attempt 2 and "Wrong-three" is attempt 3.
        window.LabelLoginClick();
        prompter.asked.clear();
        view.type(Control::Edit5Password, "Wrong-three");
        window.LabelLoginClick();
        EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS26>\n\n<KLVS52>"});
        // Exactly one of the two passwords opens the area in either case. These calls also reset
        // the attempt count, which stands at three by now.
        EXPECT_EQ(loginOpens("Brand-new"), c.newPasswordHolds);
        EXPECT_EQ(loginOpens("old-one"), !c.newPasswordHolds);
        // A login opened: the caution has done its work.
        prompter.asked.clear();
        EXPECT_FALSE(loginOpens("Wrong-one"));
        EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS23>"});
        // Takes the drive away and lets the window notice, so the next case can plug a new one
        // under the same name.
        drives.unplug("sdb");
        window.USBDeviceChange();
    }
}

// Each row spoils one entry, and the second also fixes the order: with an empty new password and
// "abc" as confirmation the two differ as well, yet the message is the one for the empty field.
TEST_F(PasswordPageTest, SaveChecksTheEntriesInOrder) {
    plugDrive("old-one");
    struct Case {
        const char* name;
        const char* oldPassword;
        const char* fresh;
        const char* confirm;
        const char* hint;
        const char* message;
        Control redField;  // emptied when it is a password field
        PasswordOutcome outcome;
    };
    const Case cases[] = {
        {"wrong old password", "nope", "abc", "abc", "h", "<KLVS23>", kOld, PasswordOutcome::WrongPassword},
        {"empty new password", "old-one", "", "abc", "h", "<KLVS30>", kNew, PasswordOutcome::EntryRefused},
        {"confirmation differs in case", "old-one", "abc", "ABC", "h", "<KLVUI0L>", kConfirm,
         PasswordOutcome::EntryRefused},
        {"empty hint", "old-one", "abc", "abc", "", "<KLVUI0M>", kHint, PasswordOutcome::EntryRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.controlClicked(Control::LabelChangePassword);
        // The first case spends an attempt on its wrong password; the following cases must not
        // inherit it.
        selectedRecord().attemptCount = 0;
        fill(c.oldPassword, c.fresh, c.confirm, c.hint);
        const auto slotsBefore = drives.readSectors("sdb", drives.state("sdb").securityArea.start, 8);
        EXPECT_EQ(save(), c.outcome);
        EXPECT_EQ(prompter.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(view.page, Page::ChangePassword);
        EXPECT_EQ(view.get(c.redField).colour, Colour::Red);
        EXPECT_EQ(view.focus, c.redField);
        if (c.redField != kHint) {
            EXPECT_EQ(view.get(c.redField).caption, "");
        }
        EXPECT_EQ(drives.readSectors("sdb", drives.state("sdb").securityArea.start, 8), slotsBefore);
        // Byte 128 is where the first record's length would stand, so zero means that nothing was
        // appended to the table.
        EXPECT_EQ(table()[128], 0);
    }
}

// The first two wrong entries keep the user on the page and the third leads to Status. The count
// lives in the drive's record, so opening the page again is refused before any password is typed.
TEST_F(PasswordPageTest, ThirdWrongOldPasswordReturnsToStatusAndBlocksChangeMode) {
    plugDrive("old-one");
    window.controlClicked(Control::LabelChangePassword);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        fill("guess", "abc", "abc", "h");
        EXPECT_EQ(save(), attempt < 3 ? PasswordOutcome::WrongPassword : PasswordOutcome::AttemptsExhausted);
        EXPECT_EQ(prompter.texts(), std::vector<std::string>{attempt < 3 ? "<KLVS23>" : "<KLVS26>"});
        EXPECT_EQ(view.page, attempt < 3 ? Page::ChangePassword : Page::Status);
        EXPECT_EQ(selectedRecord().attemptCount, attempt);
    }
    forget();
    EXPECT_EQ(page().LabelChangePasswordClick(), PageEntry::AttemptsExhausted);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS26>"});
    EXPECT_EQ(view.page, Page::Status);
}

TEST_F(PasswordPageTest, LongHintIsAskedAboutAndCutOrLeftAlone) {
    plugDrive("");
    // The letters a to v, one more than the 21 characters a hint may have.
    const std::string hint22 = "abcdefghijklmnopqrstuv";
    window.controlClicked(Control::LabelChangePassword);
    fill("", "abc", "abc", hint22.substr(0, 21));
    save();
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS20>"}) << "21 characters need no question";

    // The first save gave the drive a password, so the page now opens in change mode and needs
    // "abc" as the old one.
    window.controlClicked(Control::LabelChangePassword);
    fill("abc", "xyz", "xyz", hint22);
    // A single queued answer: it serves the next save, and the one after that finds the queue
    // empty and gets OK.
    prompter.answers = {Answer::Cancel};
    drives.clearLog("sdb");
    EXPECT_EQ(save(), PasswordOutcome::Cancelled);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS39>"});
    EXPECT_EQ(prompter.asked[0].buttons, Buttons::OkCancel);
    EXPECT_EQ(view.get(kHint).colour, Colour::Red);
    const auto commands = drives.commands("sdb");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "write-sectors"), 0);
    // Guards the call to back(), which must not be made on an empty list.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands.back(), "session-handshake") << "the session is closed";

    // Nothing is filled in again, so this also shows that cancelling leaves the entries in place.
    // The hint still has 22 characters, hence the question comes a second time.
    EXPECT_EQ(save(), PasswordOutcome::Changed);  // this time OK
    EXPECT_EQ(prompter.texts(), (std::vector<std::string>{"<KLVS39>", "<KLVS20>"}));
    // Cut to 21 characters: 21 * 2 = 42 bytes. The last one, 'u', is character 20 counted from
    // zero and so begins at byte 40; the 'v' that would begin at byte 42 is gone.
    EXPECT_EQ(selectedRecord().hintLength, 42);
    EXPECT_EQ(selectedRecord().hintDisplay[40], 'u');
    EXPECT_EQ(selectedRecord().hintDisplay[42], 0);
}

TEST_F(PasswordPageTest, PasswordFieldsTakeOnlyPrintableAsciiUpTo21Characters) {
    plugDrive("");
    window.controlClicked(Control::LabelChangePassword);
    // Within this test the name hides the other Key, the one with Key::Other and Key::Tab, so key
    // releases cannot be written here in the usual way.
    struct Key {
        const char* name;
        char16_t key;
        std::string before;
        bool taken;
        const char* message;
    };
    const std::string full(21, 'a');
    // The limit lies between two rows: '~' into 20 characters makes 21 and is taken, 'b' into 21
    // is refused. Codes 3, 22 and 24 are refused without a message, while a tab is refused with
    // one. Backspace must pass even in a full field, or the user could not shorten the entry.
    const Key keys[] = {
        {"Ctrl+C", 3, "", false, nullptr},
        {"Ctrl+V", 22, "", false, nullptr},
        {"Ctrl+X", 24, "", false, nullptr},
        {"letter", 'q', "", true, nullptr},
        {"tilde into 20", '~', full.substr(1), true, nullptr},
        {"22nd character", 'b', full, false, "<KLVS40>"},
        {"e acute", 0xE9, "", false, "<KLVS41>"},
        {"tab", 9, "", false, "<KLVS41>"},
        {"backspace", 8, full, true, nullptr},
        {"escape", 27, "", true, nullptr},
    };
    for (const Control field : {kNew, kConfirm}) {
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(controlName(field)) + " " + k.name);
            view.type(field, k.before);
            forget();
            // The handler returns whether the key may reach the field; it is given the key before
            // the text changes.
            const bool taken =
                field == kNew ? page().Edit3NewPasswordKeyPress(k.key) : page().Edit3ConfirmPasswordKeyPress(k.key);
            EXPECT_EQ(taken, k.taken);
            EXPECT_EQ(prompter.texts(), k.message ? std::vector<std::string>{k.message} : std::vector<std::string>{});
        }
    }
}

TEST_F(PasswordPageTest, EnterRunsTheExitCheckAndColoursFollowTheEntries) {
    plugDrive("");
    window.controlClicked(Control::LabelChangePassword);
    view.type(kNew, "abc");
    view.type(kConfirm, "abd");
    // 13 is Enter. One check colours both fields: the new password turns green because it is not
    // empty, and the confirmation turns red because "abd" differs from "abc".
    EXPECT_TRUE(page().Edit3NewPasswordKeyPress(13));
    EXPECT_EQ(view.get(kNew).colour, Colour::MoneyGreen);
    EXPECT_EQ(view.get(kConfirm).colour, Colour::Red);
    view.type(kConfirm, "abc");
    EXPECT_TRUE(page().Edit3ConfirmPasswordKeyPress(13));
    EXPECT_EQ(view.get(kConfirm).colour, Colour::MoneyGreen);
    view.type(kNew, "");
    page().Edit3NewPasswordExit();
    EXPECT_EQ(view.get(kNew).colour, Colour::Red);
    // The hint is still empty here. Arriving with Tab is not yet an entry, so the field is marked
    // as missing only after another key.
    page().Edit3HintKeyUp(Key::Tab);
    EXPECT_EQ(view.get(kHint).colour, Colour::Yellow) << "Tab leaves the hint's colour alone";
    page().Edit3HintKeyUp(Key::Other);
    EXPECT_EQ(view.get(kHint).colour, Colour::Red);
}

TEST_F(PasswordPageTest, RightClickEmptiesTheClipboard) {
    plugDrive("");
    // The left button goes first, while the count is still zero, to show that it clears nothing.
    page().Edit3NewPasswordMouseDown(MouseButton::Left);
    EXPECT_EQ(clipboard.clears, 0);
    page().Edit3OldPasswordMouseDown(MouseButton::Right);
    page().Edit3NewPasswordMouseDown(MouseButton::Right);
    page().Edit3ConfirmPasswordMouseDown(MouseButton::Right);
    EXPECT_EQ(clipboard.clears, 3);
}

TEST_F(PasswordPageTest, TaggedRecordThatWouldNotFitWritesNothing) {
    plugDrive("old-one");
    // A chain of records that runs up to byte 500: the new record would end beyond the sector.
    drives.inject("sdb", [](emu::DriveState& s) {
        // Four records of 93 bytes fill bytes 128 to 499, since 4 * 93 = 372 = 500 - 128. That
        // leaves 12 bytes up to the end of the 512-byte sector, too few for a record like the
        // 34-byte one seen above.
        for (std::size_t at = 128; at < 500; at += 93) {
            s.areaTable[at] = static_cast<std::uint8_t>(std::min<std::size_t>(93, 500 - at));
            s.areaTable[at + 1] = 9;
        }
    });
    const auto slotsBefore = drives.readSectors("sdb", drives.state("sdb").securityArea.start, 8);
    const auto tableBefore = table();
    window.controlClicked(Control::LabelChangePassword);
    fill("old-one", "abc", "abc", "h");
    EXPECT_EQ(save(), PasswordOutcome::DeviceError);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS31>"});
    EXPECT_EQ(table(), tableBefore);
    // The slots must be untouched too: a new block in a slot without its record in the table would
    // leave the two out of step.
    EXPECT_EQ(drives.readSectors("sdb", drives.state("sdb").securityArea.start, 8), slotsBefore);
    EXPECT_EQ(selectedRecord().passwordLength, 7) << "the live record keeps the old password";
}

// The fault is introduced between filling the page and saving, so it is the save itself that has
// to discover it. Rows that name no message or page expect <KLVS31> and the unchanged page.
TEST_F(PasswordPageTest, DeviceErrorsOfTheSaveWriteNothing) {
    plugDrive("old-one");
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
        PasswordOutcome outcome;
        const char* told = "<KLVS31>";
        Page page = Page::ChangePassword;
    };
    const Case cases[] = {
        {"no drive selected", [&] { view.selected = -1; }, [&] { view.selected = 0; }, PasswordOutcome::NoDrive},
        // The units then match no table: the drive needs setup, as its Status page says.
        {"area table without the signature",
         [&] { drives.inject("sdb", [](emu::DriveState& s) { s.areaTable[0] ^= 0xFF; }); },
         [&] { drives.inject("sdb", [](emu::DriveState& s) { s.areaTable[0] ^= 0xFF; }); }, PasswordOutcome::NeedsSetup,
         "<KLVS51>", Page::Status},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.controlClicked(Control::LabelChangePassword);
        fill("old-one", "abc", "abc", "h");
        const auto slotsBefore = drives.readSectors("sdb", drives.state("sdb").securityArea.start, 8);
        c.breakIt();
        // Taken after breakIt, because the second case alters the table itself; a copy from before
        // would differ for that reason alone.
        const auto tableBefore = table();
        EXPECT_EQ(save(), c.outcome);
        EXPECT_EQ(prompter.texts(), std::vector<std::string>{c.told});
        EXPECT_EQ(view.page, c.page);
        EXPECT_EQ(table(), tableBefore);
        EXPECT_EQ(drives.readSectors("sdb", drives.state("sdb").securityArea.start, 8), slotsBefore);
        // Flipping the same bits of byte 0 twice gives back the old value, so the drive is whole
        // again for whatever follows.
        c.mendIt();
    }
}

// The program's record still says unlocked while the drive is locked, so the final state can only
// come from the save opening the area itself.
TEST_F(PasswordPageTest, ClosedProtectedAreaIsOpenedAfterTheSave) {
    plugDrive("old-one");
    window.controlClicked(Control::LabelChangePassword);
    drives.inject("sdb", emu::powerOn);  // locked behind the program's back
    fill("old-one", "abc", "abc", "h");
    save();
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS20>"});
    EXPECT_EQ(drives.state("sdb").lockState, kAreaUnlocked);
}

// Set up by hand instead of with plugDrive, because the slots have to be full before the drive is
// listed. With no slot free the table must stay unchanged as well.
TEST_F(PasswordPageTest, NoSlotForTheBlockWritesNothing) {
    drives.plug("sdb");
    drives.setUp("sdb", 100'000, "", true);
    drives.fillSecuritySlots("sdb");
    listAndSelect();
    window.controlClicked(Control::LabelChangePassword);
    fill("", "abc", "abc", "h");
    const auto slotsBefore = drives.readSectors("sdb", drives.state("sdb").securityArea.start, 8);
    const auto tableBefore = table();
    save();
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS31>"});
    EXPECT_EQ(table(), tableBefore);
    EXPECT_EQ(drives.readSectors("sdb", drives.state("sdb").securityArea.start, 8), slotsBefore);
    EXPECT_EQ(selectedRecord().passwordLength, 0);
}

TEST_F(PasswordPageTest, WithoutAProtectedAreaVolumeAndPasswordTheSaveLeadsToSetup) {
    drives.plug("sdb");
    drives.setUp("sdb", 100'000, "", false);  // locked, so no volume of its own
    listAndSelect();
    window.setTSChangePassword(false, false);  // as the Status page's lock button does
    ASSERT_EQ(view.page, Page::ChangePassword);
    fill("", "abc", "abc", "");
    // The empty hint would normally bring <KLVUI0M>. No message appears, so this check comes
    // before that one. The outcome is also distinct from NeedsSetup, which shows <KLVS51> and
    // leads to the Status page.
    EXPECT_EQ(save(), PasswordOutcome::SetupNeeded);
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_EQ(view.page, Page::Setup);
}

}  // namespace
}  // namespace qv::testing
