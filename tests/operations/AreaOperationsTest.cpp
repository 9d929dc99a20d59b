// divide and formatAreas on emulated drives: what they leave on the drive
// (its controller's state, its area table and security slots, fsck.fat and
// mtools over its areas), what they refuse before writing anything, and the
// failure a drive pulled out during the run gives.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/VendorCommands.h"
#include "operations/Divide.h"
#include "operations/DriveLocks.h"
#include "operations/Format.h"
#include "platform/ForwardingHandle.h"
#include "platform/emulator/EmulatedHandle.h"
#include "tests/app/AppFixture.h"
#include "tests/workflows/VolumeTools.h"
#include "util/Bytes.h"

namespace qv::testing {
namespace {

constexpr std::uint32_t kUserSectors = 516'096;  // the user space of the emulated 256 MiB drive
// Counted in sectors of 512 bytes: 128 * kMiB is 262,144 sectors.
constexpr std::uint32_t kMiB = 2048;

// Keeps a password's bytes as they are and never refuses one, so encoding cannot be the reason an
// operation fails here.
class PlainEncoder final : public PasswordEncoder {
public:
    std::optional<std::string> toStoredForm(std::string_view utf8) const override { return std::string(utf8); }
};

// Stands in for copying the program file: it notes each request and writes nothing to the drive.
// The request is logged before the result is decided, so a failed copy is listed too. Setting
// failWith makes copies fail and is also what lastWriteFailure reports, so the two cannot
// disagree.
class CountingInstaller final : public ProgramFileInstaller {
public:
    bool copyProgramFile(const std::string& volume, std::string_view target) override {
        copies.push_back(volume + ":" + std::string(target));
        return !failWith;
    }
    std::optional<WriteFailure> lastWriteFailure() const override { return failWith; }
    std::vector<std::string> copies;
    std::optional<WriteFailure> failWith;  // every copy fails on the drive so
};

// Accepts each eject and keeps the parent instance it was asked for. The list is not emptied
// between runs, so its length counts the ejects of a whole test.
class CountingEjector final : public DeviceEjector {
public:
    OpResult ejectUsbDevice(std::uint32_t parentInstance) override {
        requests.push_back(parentInstance);
        return OpResult::success();
    }
    std::vector<std::uint32_t> requests;
};

class AreaOperationsTest : public ::testing::Test {
protected:
    AreaOperationsTest() {
        drives.plug("sdb");
        locks.setGiveUpAfterMs(2'000);
    }

    // The drive as discovery lists it, with the state a selection reads.
    DriveRecord record(bool unlocked = false) {
        // The first row of the table is taken without a check, so a drive must be plugged in, and
        // with several plugged in the record describes whichever the scan lists first.
        DeviceTable table{};
        drives.scanAndFold(table);
        DriveRecord drive;
        drive.device = table[0];
        // The state comes from the argument and is not read from the drive. A caller has to pass
        // the same value it gave setUp, or the record and the emulated controller contradict each
        // other.
        drive.security.areaState = unlocked ? kAreaUnlocked : 0;
        return drive;
    }

    // The eight security slots, one string of bytes each.
    std::vector<std::vector<std::uint8_t>> slots() const {
        // Eight sectors are read in one go and cut at multiples of 512: slot 2, for example, is
        // bytes 1024 to 1535.
        const std::vector<std::uint8_t> raw = drives.readSectors("sdb", drives.state("sdb").securityArea.start, 8);
        std::vector<std::vector<std::uint8_t>> out;
        for (std::size_t i = 0; i < 8; ++i) out.emplace_back(raw.begin() + i * 512, raw.begin() + (i + 1) * 512);
        return out;
    }

    // Judges the command log alone, so a caller clears the log once the drive is arranged. A
    // layout change is asked for by name because it alters the drive without starting with
    // "write".
    bool nothingWritten() const {
        const std::vector<std::string> sent = drives.commands("sdb");
        return std::none_of(sent.begin(), sent.end(),
                            [](const std::string& op) { return op.starts_with("write") || op == "set-area-layout"; });
    }

    std::string volumeFile(const std::string& name) const { return (drives.dir() / name).string(); }

    // Expects fsck.fat to find both areas clean, and gives the Free Area's copy.
    void expectCleanAreas() {
        const emu::DriveState s = drives.state("sdb");
        extractArea(drives.imagePath("sdb"), s.freeArea.start, s.freeArea.size, volumeFile("free.img"));
        expectCleanVolume(volumeFile("free.img"));
        // After a divide that leaves no Protected Area there is nothing to extract. The Free
        // Area's copy has been written by then, so callers can read free.img in either case.
        if (s.protectedArea.size == 0) return;
        extractArea(drives.imagePath("sdb"), s.protectedArea.start, s.protectedArea.size, volumeFile("prot.img"));
        expectCleanVolume(volumeFile("prot.img"));
    }

    // Members are built in the order they stand here, and later ones use earlier ones: drives
    // takes config, locks takes the locker and the clock, and services refers to nearly all of
    // them. Moving a member below its user would hand out an object that is not built yet.
    Config config = loadTestConfig();
    VirtualClock clock;
    EmulatedDriveFolder drives{config, kWorkflowDrives};
    PlainEncoder encoder;
    CountingInstaller installer;
    CountingEjector ejector;
    std::unique_ptr<EmulatedDriveLocker> locker = drives.newLocker();
    DriveLocks locks{*locker, clock, kWindowDriveWait, kRefreshDriveWait};
    format::MemoryProgramFile programFile{std::vector<std::uint8_t>(3000, 0x5A), 1'700'000'000};
    DriveServices services{.opener = drives.opener(),
                           .scanner = drives,
                           .clock = clock,
                           .config = config,
                           .passwordEncoder = encoder,
                           .ejector = &ejector,
                           .programFile = &programFile,
                           .installer = &installer,
                           .driveLocks = &locks};
    // What the progress callback was told, in order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;
    // Entries are only appended, so a test that runs several operations has to clear steps before
    // each run whose progress it judges.
    StepProgress progress = [this](std::uint32_t done, std::uint32_t total) { steps.emplace_back(done, total); };
};

// The steps only move forward and end with the whole run done.
void expectCompleteProgress(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& steps) {
    // An assertion in a helper ends only the helper, which is enough here: the lines below would
    // otherwise read the first and last element of an empty vector.
    ASSERT_FALSE(steps.empty());
    for (std::size_t i = 1; i < steps.size(); ++i) {
        // Equal neighbours are allowed, so a step may be reported twice; the total, however, may
        // not change during a run.
        EXPECT_LE(steps[i - 1].first, steps[i].first) << "at step " << i;
        EXPECT_EQ(steps[i].second, steps[0].second);
    }
    EXPECT_EQ(steps.back().first, steps.back().second);
}

TEST_F(AreaOperationsTest, DivideGivesTheSplitTheRequestAsksAndErasesThePassword) {
    struct Case {
        const char* name;
        SplitRequest request;
        std::uint32_t wantProtected;  // on the drive afterwards
    };
    // In sectors, the 200 MiB Free Area takes 409,600 of 516,096 and leaves 106,496. Half of 63
    // units is 31.5, so the Free Area gets 32 units, or 262,144 sectors, and 31 units, or 253,952
    // sectors, remain protected.
    const Case cases[] = {
        {"a Protected Area by size", SplitRequest::size(SizeTarget::Protected, 128 * kMiB), 262'144},
        {"a Free Area by size", SplitRequest::size(SizeTarget::Free, 200 * kMiB), kUserSectors - 200 * kMiB},
        {"the left end: no Protected Area", SplitRequest::at(0), 0},
        // Half the user space is 63 allocation units of 4 MiB; the Free Area is rounded up to whole units.
        {"half way along the scale", SplitRequest::at(kSplitScale / 2), kUserSectors - 32 * 8'192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from a fresh split with a password, since the round before has changed
        // the one and erased the other.
        drives.setUp("sdb", 100'000, "secret", false);
        const auto before = slots();
        // Finds the first slot holding a byte other than zero. When there is none the search ends
        // at 8, which the assertion below catches before the number is used as an index.
        const std::size_t passwordSlot = static_cast<std::size_t>(
            std::find_if(
                before.begin(), before.end(),
                [](const auto& slot) { return std::any_of(slot.begin(), slot.end(), [](auto b) { return b; }); }) -
            before.begin());
        ASSERT_LT(passwordSlot, 8u) << "the set-up drive keeps a password";
        steps.clear();
        DriveRecord drive = record();

        const Outcome<Divided> divided = divide(services, drive, c.request, progress);
        ASSERT_TRUE(divided.ok()) << failureName(divided.kind()) << " at " << divided.failure().step;
        EXPECT_EQ(divided->split.protectedSectors, c.wantProtected);
        // The two areas must add up to the whole user space, so rounding to allocation units may
        // move the border but not lose sectors.
        EXPECT_EQ(divided->split.protectedSectors + divided->split.freeSectors, kUserSectors);
        EXPECT_TRUE(divided->programFilePlaced);

        const emu::DriveState s = drives.state("sdb");
        EXPECT_EQ(s.protectedArea.size, c.wantProtected) << "the controller's split";
        EXPECT_EQ(s.freeArea.size, kUserSectors - c.wantProtected);
        // The size at byte 36, stored with its highest byte first, is used only when byte 40 holds
        // 3. Otherwise the table counts as naming no Protected Area, which compares as 0.
        const std::uint32_t tableProtected = s.areaTable[40] == 3 ? get_be32(s.areaTable, 36) : 0;
        EXPECT_EQ(tableProtected, c.wantProtected) << "the area table names the controller's split";
        const auto after = slots();
        EXPECT_TRUE(std::all_of(after[passwordSlot].begin(), after[passwordSlot].end(), [](auto b) { return b == 0; }))
            << "no password opens the new Protected Area";
        expectCleanAreas();
        // The counting installer writes nothing, so a file found in the image was placed by the
        // divide from programFile: 3000 bytes of 0x5A, the letter Z.
        const ToolRun program = readVolumeFile(volumeFile("free.img"), "Dravik Quenvault.exe");
        EXPECT_EQ(program.exitCode, 0) << program.output;
        EXPECT_EQ(program.output, std::string(3000, 'Z'));
        expectCompleteProgress(steps);
        // The address difference gives the index of the case, so the first round expects 1 request
        // and the fourth 4. This works only because the loop variable is a reference into the
        // array; a copy would have an unrelated address.
        EXPECT_EQ(ejector.requests.size(), static_cast<std::size_t>(&c - cases + 1)) << "one eject per divide";
    }
}

// Each precondition stops the divide before its first write, with its own failure.
TEST_F(AreaOperationsTest, DivideRefusesBeforeWritingAnything) {
    // One set-up serves all the cases, because a refused divide must leave the drive as it was;
    // the comparison after the loop checks that.
    drives.setUp("sdb", 100'000, "secret", true);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        SplitRequest request;
        Failure want;
        std::function<void()> undo;
    };
    // A second locker from the same drive folder plays the other program and competes with the
    // fixture's own locker.
    std::unique_ptr<EmulatedDriveLocker> otherProgram = drives.newLocker();
    // The lock is kept outside the case's function, because it has to last through the divide and
    // is given back only when undo resets it.
    std::unique_ptr<HeldDriveLock> held;
    const std::string image = drives.imagePath("sdb");
    // The case that blocks opening has an empty undo, so it must stay last: a case after it would
    // meet a drive that still does not open.
    const Case cases[] = {
        {"a Protected Area the split rule cannot give", [] {}, SplitRequest::size(SizeTarget::Protected, 1 * kMiB),
         Failure::SizeRefused, [] {}},
        {"a Free Area below its minimum", [] {}, SplitRequest::size(SizeTarget::Free, 16 * kMiB), Failure::SizeRefused,
         [] {}},
        {"the Protected Area mounted", [&] { ASSERT_TRUE(markUnitInUse(image, emu::Unit::Secured, true, config).ok); },
         SplitRequest::at(64), Failure::VolumeInUse,
         [&] { ASSERT_TRUE(markUnitInUse(image, emu::Unit::Secured, false, config).ok); }},
        {"the Free Area mounted", [&] { ASSERT_TRUE(markUnitInUse(image, emu::Unit::Free, true, config).ok); },
         SplitRequest::at(64), Failure::VolumeInUse,
         [&] { ASSERT_TRUE(markUnitInUse(image, emu::Unit::Free, false, config).ok); }},
        {"another program holds the drive",
         [&] {
             DriveLockAttempt attempt = otherProgram->tryLock(LockTarget::Volume, "sdb");
             ASSERT_TRUE(attempt.taken());
             held = std::move(attempt.lock);
         },
         SplitRequest::at(64), Failure::DriveInUse, [&] { held.reset(); }},
        {"the drive does not open", [&] { drives.blockOpen("sdb"); }, SplitRequest::at(64), Failure::DriveGone, [] {}},
    };
    const emu::DriveState before = drives.state("sdb");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Cleared after arrange, so that nothing done to prepare the case can be taken for a write
        // by the divide.
        drives.clearLog("sdb");
        DriveRecord drive = record(true);
        const Outcome<Divided> divided = divide(services, drive, c.request, progress);
        ASSERT_FALSE(divided.ok());
        EXPECT_EQ(divided.kind(), c.want) << failureName(divided.kind());
        EXPECT_TRUE(nothingWritten());
        c.undo();
    }
    const emu::DriveState after = drives.state("sdb");
    EXPECT_EQ(after.areaTable, before.areaTable);
    EXPECT_EQ(after.protectedArea.size, before.protectedArea.size);
    EXPECT_TRUE(steps.empty()) << "no run began";
    EXPECT_TRUE(ejector.requests.empty());
}

TEST_F(AreaOperationsTest, ADriveTooSmallToKeepTheSmallestFreeAreaIsNotDivided) {
    // The first drive goes away so that the first row of the table is the tiny one.
    drives.unplug("sdb");
    // The shift gives 33,554,432 bytes, which is 32 MiB.
    drives.plug("tiny", 32ull << 20);
    DeviceTable table{};
    drives.scanAndFold(table);
    DriveRecord drive;
    drive.device = table[0];
    // Planning alone has to refuse, so no run is started. The request is the far end of the scale,
    // opposite to the 0 that means no Protected Area.
    const Outcome<DividePlan> plan = planDivide(services, drive, SplitRequest::at(kSplitScale));
    EXPECT_TRUE(plan.failedWith(Failure::TooSmall)) << (plan.ok() ? "divided" : failureName(plan.kind()));
}

// Pulled out part-way: the failure says the drive went away and names the step.
TEST_F(AreaOperationsTest, ADrivePulledOutDuringTheDivideIsGoneNotADeviceError) {
    drives.setUp("sdb", 100'000, "secret", false);
    DriveRecord drive = record();
    // Planning and running are called separately so that the fault can be armed between them, when
    // the commands planning needs have already been sent.
    const Outcome<DividePlan> plan = planDivide(services, drive, SplitRequest::at(64));
    ASSERT_TRUE(plan.ok());
    drives.inject("sdb", [](emu::DriveState& s) {
        s.faults.failNth = 6;  // past the handshake and the first table write
        // The count starts again here; commands sent during set-up and planning would otherwise
        // bring the failure forward.
        s.faults.commandsSinceArmed = 0;
        // The chosen command takes the drive away instead of merely failing, and this is what must
        // turn the result into DriveGone and not DeviceError.
        s.faults.failNthVanishes = true;
    });
    const Outcome<Divided> divided = runDivide(services, divisionJob(services, drive, plan->split), progress);
    ASSERT_FALSE(divided.ok());
    EXPECT_EQ(divided.kind(), Failure::DriveGone);
    EXPECT_EQ(divided.failure().step, kStepDivide);
    ASSERT_TRUE(divided.failure().fault.has_value());
}

// Handles that refuse the first read of the area table once (a glitch the
// run goes past) and take every write of it without keeping it.
class ForgetfulTableOpener final : public DeviceOpener {
public:
    // Only a reference to the wrapped opener is kept, so that opener has to outlive this one.
    explicit ForgetfulTableOpener(DeviceOpener& inner) : inner_(inner) {}
    std::unique_ptr<DeviceHandle> openVolume(std::string_view driveName, OpenMode mode) override {
        std::unique_ptr<DeviceHandle> opened = inner_.openVolume(driveName, mode);
        // A failed open is passed on as null; wrapping it would give the caller a handle with
        // nothing behind it.
        if (!opened) return nullptr;
        return std::make_unique<Handle>(std::move(opened), refusedRead_);
    }
    std::unique_ptr<DeviceHandle> openDevicePath(std::string_view path) override { return inner_.openDevicePath(path); }

private:
    class Handle final : public ForwardingHandle {
    public:
        Handle(std::unique_ptr<DeviceHandle> inner, bool& refusedRead)
            : ForwardingHandle(std::move(inner)), refusedRead_(refusedRead) {}
        ScsiOutcome execute(const ScsiRequest& request) override {
            const std::span<const std::uint8_t> cdb = request.cdb;
            // The length is tested first, so that bytes 0, 2 and 3 of the command can be read; a
            // shorter command is simply forwarded.
            const bool tableSector = cdb.size() > 3 && cdb[0] == 0xFC && cdb[3] == 0x00;
            // The flag is set before the refusal is returned, so a repeated read reaches the drive
            // and the run can go on.
            if (tableSector && cdb[2] == op::ReadSectors && !refusedRead_) {
                refusedRead_ = true;
                // Fixed-format SCSI sense data keeps its response code in byte 0, the sense key in
                // byte 2 and the additional code in byte 12, so the caller sees an ordinary read
                // error and not a vanished drive.
                ScsiOutcome refused{ResultCategory::CheckCondition, 0x02, 0, 18, {}};
                refused.sense[0] = 0x70;
                refused.sense[2] = 0x03;  // medium error
                refused.sense[12] = 0x11;
                return refused;
            }
            // The write is reported as done but never forwarded. The old table stays on the drive,
            // and only reading it back can show that.
            if (tableSector && cdb[2] == op::WriteSectors && request.direction == DataDirection::ToDevice) {
                return ScsiOutcome::ok();
            }
            return ForwardingHandle::execute(request);
        }

    private:
        // Refers to the opener's flag, so all handles from one opener share a single refusal, even
        // if the run closes the drive and opens it again. The opener must therefore outlive its
        // handles.
        bool& refusedRead_;
    };
    DeviceOpener& inner_;
    bool refusedRead_ = false;
};

// A table write the drive takes but does not keep ends the divide with a
// failure that names the area table and no command: the read the run went
// past before it is not what failed.
TEST_F(AreaOperationsTest, ATableTheDriveDoesNotKeepNamesNoEarlierCommand) {
    drives.setUp("sdb", 100'000, "secret", false);
    DriveRecord drive = record();
    const Outcome<DividePlan> plan = planDivide(services, drive, SplitRequest::at(64));
    ASSERT_TRUE(plan.ok());
    // Created after the plan is made through the fixture's own opener, so planning cannot use up
    // the single refused read.
    ForgetfulTableOpener forgetful(drives.opener());
    // Shares the fixture's drive, clock and locks but opens through the forgetful opener. The
    // ejector and the installer are left unset.
    const DriveServices forgetting{.opener = forgetful,
                                   .scanner = drives,
                                   .clock = clock,
                                   .config = config,
                                   .passwordEncoder = encoder,
                                   .programFile = &programFile,
                                   .driveLocks = &locks};
    const Outcome<Divided> divided = runDivide(forgetting, divisionJob(forgetting, drive, plan->split), progress);
    ASSERT_FALSE(divided.ok());
    EXPECT_EQ(divided.kind(), Failure::DeviceError);
    EXPECT_EQ(divided.failure().written, WrittenPart::AreaTable);
    EXPECT_FALSE(divided.failure().fault.has_value()) << "a stale fault of the refused read";
}

TEST_F(AreaOperationsTest, FormatKeepsTheSplitAndThePasswordAndFormatsWhatIsOpen) {
    struct Case {
        bool unlocked;
        AreaFormat wantProtected;
    };
    // The same drive is formatted open and locked. A locked Protected Area is reported as skipped,
    // and the format still succeeds with the Free Area alone.
    for (const Case c : {Case{true, AreaFormat::Formatted}, Case{false, AreaFormat::Skipped}}) {
        SCOPED_TRACE(c.unlocked ? "unlocked" : "locked");
        drives.setUp("sdb", 100'000, "secret", c.unlocked);
        // Old contents where the file systems go: a format must overwrite them.
        const emu::DriveState before = drives.state("sdb");
        const auto slotsBefore = slots();
        steps.clear();
        // Copies pile up across rounds, and the comparison below expects exactly one, so the list
        // starts empty each time.
        installer.copies.clear();
        DriveRecord drive = record(c.unlocked);

        const Outcome<AreaFormats> formatted = formatAreas(services, drive, progress);
        ASSERT_TRUE(formatted.ok()) << failureName(formatted.kind()) << " at " << formatted.failure().step;
        EXPECT_EQ(formatted->protectedArea, c.wantProtected);
        EXPECT_EQ(formatted->freeArea, AreaFormat::Formatted);
        EXPECT_TRUE(formatted->programFilePlaced);
        EXPECT_EQ(installer.copies, std::vector<std::string>{"sdb:Dravik Quenvault.exe"});

        const emu::DriveState after = drives.state("sdb");
        EXPECT_EQ(after.areaTable, before.areaTable) << "the split stays";
        EXPECT_EQ(after.protectedArea.size, before.protectedArea.size);
        // All eight slots are compared, not just the one with the password, so a format that
        // touched any of them would show.
        EXPECT_EQ(slots(), slotsBefore) << "the password stays";
        const emu::DriveState s = drives.state("sdb");
        extractArea(drives.imagePath("sdb"), s.freeArea.start, s.freeArea.size, volumeFile("free.img"));
        expectCleanVolume(volumeFile("free.img"));
        // In the locked round the Protected Area was not formatted, so there is no new file system
        // in it to check.
        if (c.unlocked) {
            extractArea(drives.imagePath("sdb"), s.protectedArea.start, s.protectedArea.size, volumeFile("prot.img"));
            expectCleanVolume(volumeFile("prot.img"));
        }
        expectCompleteProgress(steps);
    }
}

// The program file's writes fail or do not read back after the Free Area's
// format: a device error that names the step and the Free Area, never a
// completed format over a half-placed file. A file that was not at hand is no failure.
TEST_F(AreaOperationsTest, AProgramFileWhoseWritesFailEndsTheFormatWithADeviceError) {
    drives.setUp("sdb", 100'000, "secret", false);
    DeviceFault refused;
    // 0x2A is the SCSI WRITE(10) command and 5 is EIO on Linux, so this describes a write the
    // system reported as failed.
    refused.opcode = 0x2A;
    refused.osError = 5;
    struct Case {
        const char* name;
        std::optional<DeviceFault> fault;
    };
    for (const Case& c : {Case{"did not read back", std::nullopt}, Case{"refused", refused}}) {
        SCOPED_TRACE(c.name);
        // Two optionals are nested here. The outer one is set in both rounds and says that the
        // copy failed; the inner one is empty when no command was refused and the file merely read
        // back wrong.
        installer.failWith = ProgramFileInstaller::WriteFailure{c.fault};
        DriveRecord drive = record(false);
        const Outcome<AreaFormats> formatted = formatAreas(services, drive, progress);
        ASSERT_TRUE(formatted.failedWith(Failure::DeviceError));
        EXPECT_EQ(formatted.failure().step, kStepPlaceProgramFile);
        EXPECT_EQ(formatted.failure().written, WrittenPart::FreeArea);
        // The failure must carry a fault only when the installer had one, so a copy that did not
        // read back blames no command.
        EXPECT_EQ(formatted.failure().fault.has_value(), c.fault.has_value());
    }
}

TEST_F(AreaOperationsTest, FormatRefusesADriveWhoseTableAndUnitsDisagreeOrWhoseAreaIsInUse) {
    drives.setUp("sdb", 100'000, "secret", true);
    const std::string image = drives.imagePath("sdb");

    ASSERT_TRUE(markUnitInUse(image, emu::Unit::Free, true, config).ok);
    drives.clearLog("sdb");
    DriveRecord drive = record(true);
    const Outcome<AreaFormats> inUse = formatAreas(services, drive, progress);
    EXPECT_TRUE(inUse.failedWith(Failure::VolumeInUse)) << (inUse.ok() ? "formatted" : failureName(inUse.kind()));
    EXPECT_TRUE(nothingWritten());
    // The unit is released so that the second refusal can come only from the table and not from an
    // area in use.
    ASSERT_TRUE(markUnitInUse(image, emu::Unit::Free, false, config).ok);

    // Only the table's size for the Protected Area is rewritten, to 200,000 sectors. The
    // controller keeps its own split, so the two no longer agree.
    drives.inject("sdb", [](emu::DriveState& s) { put_be32(s.areaTable, 36, 200'000); });
    drives.clearLog("sdb");
    // Taken again because the record made above describes the drive before its table was changed.
    drive = record(true);
    const Outcome<AreaFormats> disagrees = formatAreas(services, drive, progress);
    EXPECT_TRUE(disagrees.failedWith(Failure::NeedsSetup))
        << (disagrees.ok() ? "formatted" : failureName(disagrees.kind()));
    EXPECT_TRUE(nothingWritten());
    // Checked once at the end, this covers both refusals: neither got as far as asking for the
    // program file.
    EXPECT_TRUE(installer.copies.empty());
}

}  // namespace
}  // namespace qv::testing
