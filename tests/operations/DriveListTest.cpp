// listDrives on emulated drives: which drives are listed, in which order and
// under which label, what the table keeps of an earlier read, and a drive
// another program holds at the scan.
#include <string>

#include <gtest/gtest.h>

#include "operations/CodePagePasswordEncoder.h"
#include "operations/DriveList.h"
#include "operations/DriveLocks.h"
#include "operations/Selection.h"
#include "tests/app/AppFixture.h"

namespace qv::testing {
namespace {

// Discovery over the emulated drives as the programs' own does it: each
// inquiry holds its drive's session lock. One drive can be made to carry the
// program's identifiers without answering the inquiry.
class LockingScanner final : public DriveScanner {
public:
    LockingScanner(EmulatedDriveFolder& drives, DriveLocks& locks) : drives_(drives), locks_(locks) {}
    void scanAndFold(DeviceTable& table) override {
        drives_.scanAndFold(table);
        for (const DeviceEntry& entry : table) {
            if (entry.DriveName.empty()) continue;
            const DriveSessionLock inquiry(&locks_, LockTarget::Volume, entry.DriveName);
        }
    }
    bool isSupported(const DeviceEntry& entry) const override {
        return drives_.isSupported(entry) && !isUnanswered(entry);
    }
    bool isUnanswered(const DeviceEntry& entry) const override { return entry.DriveName == unanswered; }

    std::string unanswered;

private:
    EmulatedDriveFolder& drives_;
    DriveLocks& locks_;
};

class DriveListTest : public ::testing::Test {
protected:
    DriveListTest() {
        for (const char* name : {"sdb", "sdc", "sdd"}) drives.plug(name, 64ull << 20);
    }
    // The selection's read of the drive listed as item.
    void readItem(const DriveList& list, std::size_t item) {
        ASSERT_TRUE(readDrive(services, table[list.drives.at(item).slot]).ok());
    }

    Config config = loadTestConfig();
    VirtualClock clock;
    EmulatedDriveFolder drives{config};
    std::unique_ptr<EmulatedDriveLocker> locker = drives.newLocker();
    DriveLocks locks{*locker, clock, kWindowDriveWait, kRefreshDriveWait};
    LockingScanner scanner{drives, locks};
    CodePagePasswordEncoder encoder{"CP1252"};
    DriveServices services{drives.opener(), scanner, clock,   config, encoder, nullptr,
                           nullptr,         nullptr, nullptr, false,  0,       &locks};
    DriveTable table;
};

// The supported drives in the table's order, each item mapped to its slot and
// labelled as discovery labels it; a drive that did not answer is counted,
// not listed. Every record starts unread.
TEST_F(DriveListTest, ListsTheSupportedDrivesInOrderAndCountsTheOnesThatDidNotAnswer) {
    const Outcome<DriveList> first = listDrives(services, table);
    ASSERT_TRUE(first.ok());
    ASSERT_EQ(first->drives.size(), 3u);
    readItem(first.value(), 0);
    ASSERT_TRUE(table[first->drives[0].slot].readout.answered);

    scanner.unanswered = "sdc";
    const Outcome<DriveList> listed = listDrives(services, table);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->drives.size(), 2u);
    EXPECT_EQ(listed->unanswered, 1);
    const struct {
        std::string label;
        std::string name;
    } expected[] = {{"Disk (sdb) ", "sdb"}, {"Disk (sdd) ", "sdd"}};
    for (std::size_t item = 0; item < 2; ++item) {
        SCOPED_TRACE(item);
        const ListedDrive& drive = listed->drives[item];
        EXPECT_EQ(drive.label, expected[item].label);
        EXPECT_EQ(table.slotOfItem(static_cast<int>(item)), drive.slot);
        EXPECT_EQ(table[drive.slot].device.DriveName, expected[item].name);
        EXPECT_FALSE(table[drive.slot].readout.answered);  // read again when it is selected
    }
}

// A list waits for no drive: while another program holds one, the list fails
// at once with DriveInUse and the table keeps what was read; once the drive
// is free the list goes through.
TEST_F(DriveListTest, ADriveAnotherProgramHoldsFailsTheListAndLeavesTheTableAsItWas) {
    const Outcome<DriveList> first = listDrives(services, table);
    ASSERT_TRUE(first.ok());
    readItem(first.value(), 0);

    std::unique_ptr<EmulatedDriveLocker> otherLocker = drives.newLocker();
    DriveLocks other{*otherLocker, clock, kWindowDriveWait, kRefreshDriveWait};
    {
        const DriveSessionLock held(&other, LockTarget::Volume, "sdc");
        ASSERT_TRUE(held.held());
        const std::uint64_t before = clock.nowMs();
        const Outcome<DriveList> listed = listDrives(services, table);
        EXPECT_TRUE(listed.failedWith(Failure::DriveInUse));
        EXPECT_TRUE(table[first->drives[0].slot].readout.answered);
        EXPECT_EQ(clock.nowMs(), before) << "a list does not wait";
    }
    const Outcome<DriveList> again = listDrives(services, table);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->drives.size(), 3u);
}

}  // namespace
}  // namespace qv::testing
