// unlock, lock, setPassword and changePassword on emulated drives: which
// password opens the drive (its controller's lock state), the attempts they
// count, what a failed command carries up, and that a refused entry writes
// nothing.
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/VendorCommands.h"
#include "operations/CodePagePasswordEncoder.h"
#include "operations/InterruptedSave.h"
#include "operations/Locking.h"
#include "operations/Login.h"
#include "operations/Password.h"
#include "operations/Selection.h"
#include "platform/emulator/EmulatedHandle.h"
#include "tests/app/AppFixture.h"
#include "tests/lang/RecordingLanguageView.h"

namespace qv::testing {
namespace {

constexpr std::uint32_t kProtectedSectors = 64 * 2048;

class PasswordOperationsTest : public ::testing::Test {
protected:
    PasswordOperationsTest() {
        drives.plug("sdb", 256ull << 20);
        drives.setUp("sdb", kProtectedSectors, "Secret1", false);
    }

    // The drive as discovery lists it and its selection reads it: a new
    // record, as a new plug-in gives (no attempts counted).
    DriveRecord freshRecord() {
        DeviceTable table{};
        drives.scanAndFold(table);
        DriveRecord drive;
        drive.device = table[0];
        EXPECT_TRUE(readDrive(services, drive).ok());
        return drive;
    }
    bool open() const { return drives.state("sdb").lockState == kAreaUnlocked; }
    // Locks the drive as a power cycle does.
    void powerCycle(DriveRecord& drive) {
        drives.inject("sdb", emu::powerOn);
        drive.security.areaState = 0;
    }
    bool wroteNothing() const {
        const std::vector<std::string> sent = drives.commands("sdb");
        return std::none_of(sent.begin(), sent.end(), [](const std::string& op) { return op.starts_with("write"); });
    }

    Config config = loadTestConfig();
    VirtualClock clock;
    EmulatedDriveFolder drives{config};
    CodePagePasswordEncoder encoder{"CP1252"};
    DriveServices services{drives.opener(), drives, clock, config, encoder};
};

TEST_F(PasswordOperationsTest, OnlyThePasswordOpensAndTheThirdWrongOneStopsEveryAttempt) {
    DriveRecord drive = freshRecord();
    EXPECT_TRUE(unlock(services, drive, "secret1").failedWith(Failure::WrongPassword));
    EXPECT_TRUE(unlock(services, drive, "").failedWith(Failure::WrongPassword));  // counted too
    EXPECT_TRUE(unlock(services, drive, "Secret12").failedWith(Failure::AttemptsExhausted));
    EXPECT_TRUE(unlock(services, drive, "Secret1").failedWith(Failure::AttemptsExhausted));
    EXPECT_FALSE(open());

    drive = freshRecord();
    ASSERT_TRUE(unlock(services, drive, "Secret1").ok());
    EXPECT_TRUE(open());
    EXPECT_EQ(drive.security.areaState, kAreaUnlocked);
    EXPECT_EQ(hint(drive), "hint");
}

// A command that fails carries what the transport saw up to the caller, and
// a drive that went away is told apart without opening it again.
TEST_F(PasswordOperationsTest, AFailedUnlockSaysWhichStepAndCommandFailedOrThatTheDriveWentAway) {
    DriveRecord drive = freshRecord();
    drives.inject("sdb", [](emu::DriveState& s) {
        s.faults.failOperationActive = true;
        s.faults.failOperation = static_cast<std::uint8_t>(emu::Operation::SetAreaState);
    });
    const Outcome<Done> refused = unlock(services, drive, "Secret1");
    ASSERT_TRUE(refused.failedWith(Failure::DeviceError));
    EXPECT_EQ(refused.failure().step, kStepUnlock);
    ASSERT_TRUE(refused.failure().fault.has_value());
    EXPECT_EQ(refused.failure().fault->opcode, 0xFC);
    EXPECT_EQ(refused.failure().fault->category, ResultCategory::OsError);
    EXPECT_EQ(refused.failure().fault->osError, static_cast<std::uint32_t>(EIO));
    EXPECT_FALSE(open());

    drives.replug("sdb");
    drive = freshRecord();
    drives.inject("sdb", [](emu::DriveState& s) {
        s.faults.vanishOperationActive = true;
        s.faults.vanishOperation = static_cast<std::uint8_t>(emu::Operation::SetAreaState);
        s.faults.vanishCountdown = 1;
    });
    const Outcome<Done> gone = unlock(services, drive, "Secret1");
    ASSERT_TRUE(gone.failedWith(Failure::DriveGone));
    EXPECT_EQ(gone.failure().step, kStepUnlock);
}

// The drive pulled out at the write of a new password's record: which
// password is in force is not known. The drive is marked in the user's
// settings (only the mark), and a wrong password after a replug, at the login
// and as the old password of a change, carries the caution; nothing is tried
// meanwhile. A login that opens clears the mark, and so does a save in full.
TEST_F(PasswordOperationsTest, AnInterruptedSaveIsRememberedUntilALoginOrASaveSucceeds) {
    qv::test::MemorySettings settings;
    services.settings = &settings;
    DriveRecord drive = freshRecord();
    ASSERT_FALSE(drive.device.DriveId.empty());
    const std::string mark = interruptedSaveSetting(drive.device.DriveId);
    drives.inject("sdb", [](emu::DriveState& s) {
        s.faults.vanishOperationActive = true;  // the tagged record is written first, then the slot
        s.faults.vanishOperation = static_cast<std::uint8_t>(emu::Operation::WriteSectors);
        s.faults.vanishCountdown = 2;
    });
    const Outcome<PasswordSaved> cut = changePassword(services, drive, {"Secret1", "Fresh22", "Fresh22", "new hint"});
    ASSERT_TRUE(cut.failedWith(Failure::DriveGone));
    EXPECT_EQ(cut.failure().step, kStepWriteSecurityBlock);
    ASSERT_EQ(settings.values.size(), 1u);
    EXPECT_EQ(settings.values[mark], "1");

    drives.replug("sdb");
    drive = freshRecord();
    const std::size_t sentBefore = drives.commands("sdb").size();
    const Outcome<Done> wrong = unlock(services, drive, "Wrong99");
    ASSERT_TRUE(wrong.failedWith(Failure::WrongPassword));
    EXPECT_TRUE(wrong.failure().newPasswordMayBeInForce);
    const Outcome<PasswordSaved> wrongOld = changePassword(services, drive, {"Wrong99", "Other33", "Other33", "h"});
    ASSERT_TRUE(wrongOld.failedWith(Failure::WrongPassword));
    EXPECT_TRUE(wrongOld.failure().newPasswordMayBeInForce);
    // Nothing was tried on the user's behalf: no state change, no write.
    const std::vector<std::string> sent = drives.commands("sdb");
    EXPECT_TRUE(std::none_of(sent.begin() + static_cast<std::ptrdiff_t>(sentBefore), sent.end(),
                             [](const std::string& op) { return op.starts_with("write") || op == "set-area-state"; }));
    EXPECT_FALSE(open());
    // The third wrong password spends the last attempt: told with the caution too.
    const Outcome<Done> third = unlock(services, drive, "Wrong98");
    ASSERT_TRUE(third.failedWith(Failure::AttemptsExhausted));
    EXPECT_TRUE(third.failure().newPasswordMayBeInForce);
    drive = freshRecord();  // plugged in again: three more attempts

    // The slot's write never came: the old password opens, and the mark goes.
    ASSERT_TRUE(unlock(services, drive, "Secret1").ok());
    EXPECT_EQ(settings.values[mark], "");
    powerCycle(drive);
    const Outcome<Done> plainWrong = unlock(services, drive, "Wrong99");
    ASSERT_TRUE(plainWrong.failedWith(Failure::WrongPassword));
    EXPECT_FALSE(plainWrong.failure().newPasswordMayBeInForce);
    for (const char* wrongAgain : {"Wrong98", "Wrong97"}) {
        const Outcome<Done> refused = unlock(services, drive, wrongAgain);
        EXPECT_FALSE(refused.ok());
        EXPECT_FALSE(refused.failure().newPasswordMayBeInForce) << wrongAgain;
    }
    drive = freshRecord();

    // A new password saved in full clears a mark too.
    markSaveInterrupted(services, drive.device, true);
    ASSERT_TRUE(saveWasInterrupted(services, drive.device));
    ASSERT_TRUE(changePassword(services, drive, {"Secret1", "Fresh22", "Fresh22", "new hint"}).ok());
    EXPECT_FALSE(saveWasInterrupted(services, drive.device));
}

TEST_F(PasswordOperationsTest, LockLeavesAnAreaInUseOpenAndLocksAFreeOne) {
    DriveRecord drive = freshRecord();
    ASSERT_TRUE(unlock(services, drive, "Secret1").ok());
    ASSERT_TRUE(markUnitInUse(drives.imagePath("sdb"), emu::Unit::Secured, true, config).ok);
    EXPECT_TRUE(lock(services, drive).failedWith(Failure::VolumeInUse));
    EXPECT_TRUE(open());
    ASSERT_TRUE(markUnitInUse(drives.imagePath("sdb"), emu::Unit::Secured, false, config).ok);
    ASSERT_TRUE(lock(services, drive).ok());
    EXPECT_FALSE(open());
    EXPECT_NE(drive.security.areaState, kAreaUnlocked);
}

TEST_F(PasswordOperationsTest, AChangeNeedsTheOldPasswordAndThenOnlyTheNewOneOpens) {
    DriveRecord drive = freshRecord();
    const PasswordEntry wrongOld{"secret1", "Fresh22", "Fresh22", "new hint"};
    EXPECT_TRUE(changePassword(services, drive, wrongOld).failedWith(Failure::WrongPassword));
    EXPECT_EQ(drive.security.attemptCount, 1);
    EXPECT_TRUE(wroteNothing());
    // A first password is not set over one the drive has.
    EXPECT_EQ(setPassword(services, drive, PasswordEntry{"", "Fresh22", "Fresh22", "h"}).failure().entry,
              EntryProblem::PasswordSet);

    const Outcome<PasswordSaved> saved =
        changePassword(services, drive, PasswordEntry{"Secret1", "Fresh22", "Fresh22", "new hint"});
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(saved->opened);
    EXPECT_TRUE(open());
    EXPECT_EQ(drive.security.attemptCount, 0);

    powerCycle(drive);
    drive = freshRecord();
    EXPECT_EQ(hint(drive), "new hint");
    EXPECT_TRUE(unlock(services, drive, "Secret1").failedWith(Failure::WrongPassword));
    EXPECT_TRUE(unlock(services, drive, "Fresh22").ok());
}

TEST_F(PasswordOperationsTest, AnEntryThatBreaksARuleIsRefusedBeforeAnythingIsWritten) {
    const std::string longest(kMaxTypedCharacters, 'a');
    const struct {
        const char* name;
        std::string fresh;
        std::string confirmation;
        std::string hint;
        EntryProblem problem;
    } cases[] = {
        {"empty", "", "", "h", EntryProblem::EmptyPassword},
        {"not its confirmation", "Fresh22", "Fresh23", "h", EntryProblem::ConfirmationDiffers},
        {"not ASCII", "caf\xc3\xa9", "caf\xc3\xa9", "h", EntryProblem::Unstorable},
        {"a control character", "tab\there", "tab\there", "h", EntryProblem::Unstorable},
        {"too long", longest + "b", longest + "b", "h", EntryProblem::TooLong},
        {"no hint", "Fresh22", "Fresh22", "", EntryProblem::EmptyHint},
        {"a long hint", "Fresh22", "Fresh22", longest + "b", EntryProblem::HintTooLong},
    };
    DriveRecord drive = freshRecord();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drives.clearLog("sdb");
        const Outcome<PasswordSaved> saved =
            changePassword(services, drive, PasswordEntry{"Secret1", c.fresh, c.confirmation, c.hint});
        ASSERT_TRUE(saved.failedWith(Failure::EntryRefused));
        EXPECT_EQ(saved.failure().entry, c.problem);
        EXPECT_TRUE(wroteNothing());
    }
    // The longest password, and a long hint the caller allows to be cut.
    const std::string longHint = longest + "bcd";
    const PasswordEntry entry{"Secret1", longest, longest, longHint, true};
    ASSERT_TRUE(changePassword(services, drive, entry).ok());
    powerCycle(drive);
    drive = freshRecord();
    EXPECT_EQ(hint(drive), longest);
    EXPECT_TRUE(unlock(services, drive, longest).ok());
}

}  // namespace
}  // namespace qv::testing
