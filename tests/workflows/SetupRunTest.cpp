// The Setup button and the setup run on a 256 MiB emulated drive (user space
// 516,096 sectors, allocation unit 8,192): areas, table, file systems,
// program file and password afterwards.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "device/VendorCommands.h"
#include "platform/emulator/EmulatedHandle.h"
#include "setup/TFm_Partition.h"
#include "tests/workflows/VolumeTools.h"
#include "tests/workflows/WorkflowFixture.h"
#include "util/Bytes.h"

namespace qv::testing {
namespace {

// Puts each test on the Setup page of a selected drive that already has a Protected Area of
// 100,000 sectors and a password. A finished run that leaves either in place shows up, and so does
// a stopped run that changes them.
class SetupRunTest : public WorkflowTest {
protected:
    void SetUp() override {
        drives.plug("sdb");
        drives.setUp("sdb", 100'000, "secret", true);
        listAndSelect();
        window.controlClicked(Control::LabelMenu2);
        ASSERT_EQ(view.page, Page::Setup);
    }
    // The x is a track coordinate, which for 0 to 256 equals the knob position. The move is also
    // what makes Setup ready: without it LabelSetupClick answers NotReady.
    void moveKnobTo(int position) { window.setupPage().IMG2ResizeS1DragOver(position); }
    std::string volumeFile(const std::string& name) const { return (drives.dir() / name).string(); }
};

// One knob position and what the run must leave behind. Sizes are in sectors, and in each case the
// two add up to the user space of 516,096. A protectedSectors of 0 means no Protected Area, and
// protectedType is then not looked at.
struct RunCase {
    int knob;
    std::uint32_t protectedSectors;
    std::uint32_t freeSectors;
    const char* protectedType;
    const char* freeType;
    const char* closingText;
    SetupOutcome outcome;
};

class SetupRunCases : public SetupRunTest, public ::testing::WithParamInterface<RunCase> {};

// Runs the setup once, then inspects the outcome layer by layer: prompts and dialog, the
// emulator's state, the raw area table, the security slots, and last the volumes, each cut out of
// the drive image and checked on its own.
TEST_P(SetupRunCases, DividesFormatsAndClearsThePassword) {
    const RunCase& c = GetParam();
    moveKnobTo(c.knob);
    EXPECT_EQ(window.setupPage().LabelSetupClick(), c.outcome);

    // The list is compared whole, so these are the only prompts: the confirmation before the run
    // and the closing message after it.
    EXPECT_EQ(prompter.texts(), (std::vector<std::string>{"<KLVS18>", c.closingText}));
    EXPECT_EQ(prompter.asked[0].buttons, Buttons::OkCancel);
    EXPECT_EQ(prompter.asked[1].caption, "Setup Partition");
    ASSERT_EQ(host.dialogs.size(), 1u);
    const DialogRecord& dialog = host.dialogs[0];
    EXPECT_EQ(dialog.form, "Fm_Partition");
    EXPECT_EQ(dialog.heading, "<KLVS24>");
    EXPECT_EQ(dialog.result, ModalResult::Ok);
    EXPECT_EQ(dialog.offsetLeft, 58);
    EXPECT_EQ(dialog.offsetTop, 180);
    EXPECT_EQ(ejector.requests, std::vector<std::uint32_t>{101});

    const emu::DriveState s = drives.state("sdb");
    EXPECT_EQ(s.protectedArea.size, c.protectedSectors);
    if (c.protectedSectors != 0) {
        // The Protected Area ends where the user space ends. With 65,536 protected sectors it
        // starts at 516,096 - 65,536 = 450,560, which is also the size of the Free Area starting
        // at 0, so the two meet without gap or overlap.
        EXPECT_EQ(s.protectedArea.start, kUser - c.protectedSectors);
    }
    EXPECT_EQ(s.freeArea.start, 0u);
    EXPECT_EQ(s.freeArea.size, c.freeSectors);

    // The fresh area table: signature, capacity, the entries, no tagged record.
    const auto& table = s.areaTable;
    EXPECT_TRUE(std::equal(config.vendorSignature.begin(), config.vendorSignature.end(), table.begin()));
    // The table's numbers are big-endian sector counts. The capacity covers more than the user
    // space: 516,096 + 8,192 = 524,288 sectors, the full 256 MiB.
    EXPECT_EQ(get_be32(table, 4), kUser + 8'192);
    // Byte 9 counts the entries. They take 16 bytes each from offset 16 on, with the start at +0,
    // the size at +4 and the type at +8. Type 5 is the security area, which begins right behind
    // the user space; type 3 is the Protected Area, listed only when it has a size.
    EXPECT_EQ(table[9], c.protectedSectors == 0 ? 1 : 2);
    EXPECT_EQ(get_be32(table, 16), kUser);
    EXPECT_EQ(table[24], 5);
    if (c.protectedSectors != 0) {
        EXPECT_EQ(get_be32(table, 32), kUser - c.protectedSectors);
        EXPECT_EQ(get_be32(table, 36), c.protectedSectors);
        EXPECT_EQ(table[40], 3);
    }
    // A header of 16 bytes plus one or two entries of 16 makes 32 or 48 bytes. Zeros are required
    // behind them, so remains of an older table are caught too.
    const std::size_t used = c.protectedSectors == 0 ? 32 : 48;
    EXPECT_TRUE(std::all_of(table.begin() + used, table.end(), [](std::uint8_t b) { return b == 0; }));

    // No password: every security slot is empty.
    const auto slots = drives.readSectors("sdb", s.securityArea.start, 8);
    // The fixture gave the drive a password, so zeros in these 8 sectors mean the run cleared
    // them.
    EXPECT_TRUE(std::all_of(slots.begin(), slots.end(), [](std::uint8_t b) { return b == 0; }));

    // The type goes with the size: in the cases below an area of 65,536 sectors is FAT16 and a
    // larger one FAT32, on either side of the split.
    EXPECT_EQ(fatType(drives.readSectors("sdb", 0, 1)), c.freeType);
    extractArea(drives.imagePath("sdb"), 0, c.freeSectors, volumeFile("free.img"));
    expectCleanVolume(volumeFile("free.img"));
    const ToolRun program = readVolumeFile(volumeFile("free.img"), "Dravik Quenvault.exe");
    EXPECT_EQ(program.exitCode, 0) << program.output;
    // Comparing the whole content, 3,000 bytes, also catches a copy that was cut short or filled
    // from the wrong clusters.
    EXPECT_EQ(program.output, std::string(3000, 'Z'));
    if (c.protectedSectors != 0) {
        EXPECT_EQ(fatType(drives.readSectors("sdb", kUser - c.protectedSectors, 1)), c.protectedType);
        extractArea(drives.imagePath("sdb"), kUser - c.protectedSectors, c.protectedSectors, volumeFile("prot.img"));
        expectCleanVolume(volumeFile("prot.img"));
    }
}

// One knob position is worth 516,096 / 256 = 2,016 sectors. At 128 that is 258,048 for each side;
// the Free Area goes up to 32 units of 8,192 = 262,144 and the Protected Area keeps 253,952.
// Position 1 would give only 2,016, so the minimum of 65,536 applies, and at 256 the Free Area
// keeps the same minimum.
INSTANTIATE_TEST_SUITE_P(
    Knob, SetupRunCases,
    ::testing::Values(RunCase{0, 0, kUser, "", "FAT32", "<KLVS37>", SetupOutcome::DoneWithoutProtectedArea},
                      RunCase{1, 65'536, 450'560, "FAT16", "FAT32", "<KLVS19>", SetupOutcome::Done},
                      RunCase{128, 253'952, 262'144, "FAT32", "FAT32", "<KLVS19>", SetupOutcome::Done},
                      RunCase{256, 450'560, 65'536, "FAT32", "FAT16", "<KLVS19>", SetupOutcome::Done}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return "At" + std::to_string(info.param.knob); });

// Without a program file the completion names none to double-click, and the
// missing file is told once: a window ends the closing message with it, the
// command line warns of it on its own after the completion.
class SetupWithoutProgramFile : public SetupRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SetupWithoutProgramFile, NamesNoneToDoubleClickAndSaysSoOnce) {
    const bool onCompletion = GetParam();
    // Both settings must be in place before the click, because the run reads them to choose its
    // closing text.
    services.programFile = nullptr;
    services.programFileNoteOnCompletion = onCompletion;
    moveKnobTo(128);
    forget();
    window.controlClicked(Control::LabelSetup);
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].result, ModalResult::Ok);
    const std::vector<std::string> told = onCompletion ? std::vector<std::string>{"<KLVS37>\n\n<KLVS44>"}
                                                       : std::vector<std::string>{"<KLVS37>", "<KLVS44>"};
    // Only the end of the list is compared, since the confirmation comes before it. The size check
    // keeps the iterator arithmetic below from stepping in front of the first element.
    const auto texts = prompter.texts();
    ASSERT_GE(texts.size(), told.size());
    EXPECT_EQ(std::vector<std::string>(texts.end() - static_cast<std::ptrdiff_t>(told.size()), texts.end()), told);
    // std::count matches whole strings. In the joined message the note is only a part, so the
    // count is 0 there; told on its own it counts once.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "<KLVS44>"), onCompletion ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(NoteWhere, SetupWithoutProgramFile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("OnTheClosingMessage") : std::string("OnItsOwn");
                         });

TEST_F(SetupRunTest, ProgressGrowsStepByStepWithEventsProcessedAfterEachStep) {
    moveKnobTo(128);
    // Earlier sleeps are dropped so that the first one recorded belongs to the dialog, which is
    // checked at the end.
    clock.clearSleeps();
    window.controlClicked(Control::LabelSetup);
    ASSERT_EQ(host.dialogs.size(), 1u);
    const std::vector<int>& widths = host.dialogs[0].progress;
    ASSERT_GE(widths.size(), 7u);
    // 10, 20 and 50 come before any formatting, 150 and 250 are the fixed marks after it has
    // begun, and 282 is the full bar. Widths may repeat but must never shrink.
    EXPECT_EQ(std::vector<int>(widths.begin(), widths.begin() + 3), (std::vector<int>{10, 20, 50}));
    EXPECT_EQ(widths.back(), 282);
    EXPECT_TRUE(std::is_sorted(widths.begin(), widths.end()));
    for (int step : {150, 250}) EXPECT_NE(std::find(widths.begin(), widths.end(), step), widths.end()) << step;
    // Each format reports its own steps between its base and the next fixed step.
    const auto inside = [&](int low, int high) {
        // Both bounds are excluded, so the fixed marks can't satisfy the check; only a width that
        // a format reports itself, such as one between 50 and 150, does.
        return std::any_of(widths.begin(), widths.end(), [&](int w) { return w > low && w < high; });
    };
    EXPECT_TRUE(inside(50, 150));
    EXPECT_TRUE(inside(150, 250));
    // One round of event processing for each progress step keeps the window responsive during the
    // run.
    EXPECT_EQ(host.dialogs[0].eventsProcessed, static_cast<int>(widths.size()));
    EXPECT_EQ(clock.sleeps().empty() ? 0u : clock.sleeps().front(), 1000u) << "the dialog's timer starts the run";
}

// Each of the two units on its own must be enough to stop the setup. The in-use text is the only
// prompt, so the check comes ahead of the confirmation, the dialog and the eject request.
TEST_F(SetupRunTest, VolumeInUseStopsBeforeAnythingIsAskedOrWritten) {
    for (emu::Unit unit : {emu::Unit::Free, emu::Unit::Secured}) {
        SCOPED_TRACE(static_cast<int>(unit));
        ASSERT_TRUE(markUnitInUse(drives.imagePath("sdb"), unit, true, config).ok);
        moveKnobTo(128);
        forget();
        drives.clearLog("sdb");
        EXPECT_EQ(window.setupPage().LabelSetupClick(), SetupOutcome::InUse);
        EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVUI0C>"});
        EXPECT_TRUE(host.dialogs.empty());
        EXPECT_TRUE(ejector.requests.empty());
        for (const std::string& op : drives.commands("sdb")) EXPECT_NE(op, "write-sectors");
        // The mark is taken off again so that the second pass is stopped by the Secured unit
        // alone.
        ASSERT_TRUE(markUnitInUse(drives.imagePath("sdb"), unit, false, config).ok);
    }
}

TEST_F(SetupRunTest, NothingHappensWithoutAMovedKnobOrAfterCancel) {
    // The knob has not moved since the page was shown.
    EXPECT_EQ(window.setupPage().LabelSetupClick(), SetupOutcome::NotReady);
    EXPECT_TRUE(prompter.asked.empty());

    // With the knob moved the click gets as far as the confirmation. Answering Cancel there must
    // leave the old split of 100,000 sectors and skip the eject request, which otherwise follows
    // the dialog.
    moveKnobTo(128);
    prompter.answers = {Answer::Cancel};
    drives.clearLog("sdb");
    EXPECT_EQ(window.setupPage().LabelSetupClick(), SetupOutcome::Cancelled);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS18>"});
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_TRUE(ejector.requests.empty());
    EXPECT_EQ(drives.state("sdb").protectedArea.size, 100'000u);
}

TEST_F(SetupRunTest, RefusedLayoutEndsWithDeviceErrorAndNothingFormatted) {
    // Makes the emulated drive refuse the layout command. By then a new table has already been
    // written, so this is the point where table and layout could end up disagreeing.
    drives.inject("sdb", [](emu::DriveState& s) {
        s.faults.failOperationActive = true;
        s.faults.failOperation = static_cast<std::uint8_t>(emu::Operation::SetAreaLayout);
    });
    moveKnobTo(128);
    EXPECT_EQ(window.setupPage().LabelSetupClick(), SetupOutcome::Failed);

    // "Device error!!", the refused vendor command, what came back and the part being written: the layout.
    EXPECT_EQ(prompter.texts(), (std::vector<std::string>{
                                    "<KLVS18>", "<KLVS31>\n<KLVS53>0xFC/0x02\n<KLVS54>OS error 5\n<KLVS55><KLVS58>"}));
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].result, ModalResult::Cancel);
    EXPECT_EQ(ejector.requests.size(), 1u) << "the eject request follows every dialog";
    // The table written before the layout is put back: the drive works as before.
    const emu::DriveState s = drives.state("sdb");
    // The size in the emulator's layout and the one in the table's second entry are compared
    // separately, because the restored table has to match the layout that never changed.
    EXPECT_EQ(s.protectedArea.size, 100'000u);
    EXPECT_EQ(get_be32(s.areaTable, 36), 100'000u);
    EXPECT_EQ(s.areaTable[40], 3);
    EXPECT_FALSE(drives.readSectors("sdb", s.securityArea.start, 8) == std::vector<std::uint8_t>(8 * 512, 0))
        << "the password stays";
}

TEST_F(SetupRunTest, NoSecuritySlotAnywhereEndsWithDeviceError) {
    drives.fillSecuritySlots("sdb");
    window.USBDeviceChange();  // the drive's record is read again: no slot either
    // The drive is selected again and the page reopened, so that the run works from the newly read
    // record and not from the one made in SetUp.
    view.selectDevice(0);
    window.CBDeviceChange();
    forget();
    window.controlClicked(Control::LabelMenu2);
    // Taken after the slots were filled and before the run, as the reference for the comparisons
    // below.
    const auto slotsBefore = drives.readSectors("sdb", drives.state("sdb").securityArea.start, 8);
    const emu::DriveState before = drives.state("sdb");
    moveKnobTo(128);
    drives.clearLog("sdb");
    window.controlClicked(Control::LabelSetup);
    EXPECT_EQ(prompter.texts(), (std::vector<std::string>{"<KLVS18>", "<KLVS31>"}));
    EXPECT_EQ(host.dialogs.at(0).result, ModalResult::Cancel);
    // Found before the first write: no layout, no format, no table.
    const emu::DriveState after = drives.state("sdb");
    EXPECT_EQ(drives.readSectors("sdb", after.securityArea.start, 8), slotsBefore);
    EXPECT_EQ(after.protectedArea.size, before.protectedArea.size);
    EXPECT_EQ(after.areaTable, before.areaTable);
    for (const std::string& op : drives.commands("sdb")) {
        // rfind with position 0 returns 0 only when the text starts with "write", so this rules
        // out each kind of write command, not just sector writes.
        EXPECT_NE(op.rfind("write", 0), 0u) << op;
        EXPECT_NE(op, "set-area-layout");
    }
}

// The dialog on its own: sizes that do not fill the user space, and a drive that does not open.
class PartitionDialogTest : public SetupRunTest {
protected:
    // Drives the dialog without the page, so sizes reach it that the knob would never produce.
    // Needs a selected drive, which SetUp provides. Data and texts have to be set before
    // runModalLoop, and no program file is passed.
    ModalResult run(std::uint32_t protectedSectors, std::uint32_t freeSectors) {
        const DriveRecord& drive = *window.selectedDrive();
        auto dialogView = host.createDialogView("Fm_Partition");
        TFm_Partition dialog(*dialogView, prompter, services.driveAccess(), nullptr, 0);
        dialog.initialData(drive.device, drive.security, drive.areaMap, protectedSectors, freeSectors);
        dialog.setTexts("done", "failed", "done without", "in use");
        const ModalResult result = runModalLoop(dialog, clock);
        // Read after the loop, when the dialog has corrected the sizes, and kept in the fixture
        // because the dialog is gone once this returns.
        sizes = {dialog.protectedSectors(), dialog.freeSectors()};
        return result;
    }
    std::pair<std::uint32_t, std::uint32_t> sizes;
};

// The larger size is recomputed from the smaller: 100,000 and 300,000 leave a gap, so the Free
// Area becomes 516,096 - 100,000 = 416,096. In the last case the smaller one, 1,000, is below the
// minimum of 65,536, so that is used and the Protected Area gets 450,560.
TEST_F(PartitionDialogTest, SizesThatDoNotAddUpKeepTheSmallerOne) {
    struct Case {
        std::uint32_t p, f, wantP, wantF;
    };
    const Case cases[] = {
        {100'000, 300'000, 100'000, kUser - 100'000},  // F larger: derived from P
        {400'000, 70'000, kUser - 70'000, 70'000},     // P larger: derived from F
        {500'000, 1'000, kUser - 65'536, 65'536},      // the Free Area keeps its minimum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        EXPECT_EQ(run(c.p, c.f), ModalResult::Ok);
        EXPECT_EQ(sizes, std::make_pair(c.wantP, c.wantF));
        EXPECT_EQ(drives.state("sdb").protectedArea.size, c.wantP);
    }
}

TEST_F(PartitionDialogTest, ProtectedAreaLargerThanTheDriveOrNoDriveEndsWithCancelSilently) {
    forget();
    drives.clearLog("sdb");
    // One sector more than the user space. This runs while the drive can still be opened, so the
    // Cancel comes from the size and not from the drive.
    EXPECT_EQ(run(kUser + 1, 0), ModalResult::Cancel);
    drives.blockOpen("sdb");
    EXPECT_EQ(run(100'000, kUser - 100'000), ModalResult::Cancel);
    EXPECT_TRUE(prompter.asked.empty());
    // Covers both runs: neither sent the drive a single command.
    EXPECT_TRUE(drives.commands("sdb").empty());
}

// A damaged area table: the drive needs setup on every page that reads it
// (never a healthy drive, never one without a Protected Area), Format Disk
// writes nothing, and a setup takes the controller's capacity as the truth
// and leaves a drive whose table, units and file systems agree.
struct Damage {
    // Becomes the end of the test's name, so it has to be unique and made of letters, digits or
    // underscores, as GoogleTest demands.
    const char* name;
    // Changes the emulator's state after a proper setup and before the drive is listed, so the
    // program first meets the drive with the damage in place.
    std::function<void(emu::DriveState&)> apply;
};

class DamagedTableTest : public WorkflowTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedTableTest, NeedsSetupEverywhereAndSetupRepairsIt) {
    drives.plug("sdb");
    drives.setUp("sdb", 131'072, "secret", false);
    drives.inject("sdb", GetParam().apply);
    listAndSelect();

    const DriveStatus status = window.setTSStatus();
    EXPECT_EQ(status.state, StatusState::NeedsSetup);
    // No size is reported, although the layout still holds 131,072 sectors: a figure read from a
    // damaged table must not be shown.
    EXPECT_FALSE(status.protectedSectors.has_value());
    drives.clearLog("sdb");
    EXPECT_EQ(window.formatPage().LabelFormatClick().end, FormatEnd::NeedsSetup);
    for (const std::string& op : drives.commands("sdb")) {
        // Formatting could reach the drive by either kind of write, so both are ruled out.
        EXPECT_NE(op, "write-10");
        EXPECT_NE(op, "write-sectors");
    }

    forget();
    window.controlClicked(Control::LabelMenu2);
    ASSERT_EQ(view.page, Page::Setup);
    window.setupPage().IMG2ResizeS1DragOver(128);
    EXPECT_EQ(window.setupPage().LabelSetupClick(), SetupOutcome::Done);
    EXPECT_EQ(prompter.texts().back(), "<KLVS19>");

    const emu::DriveState s = drives.state("sdb");
    // The security area has to start right behind the user space again, whatever the damaged entry
    // said about it.
    EXPECT_EQ(s.securityArea.start, kUser);
    EXPECT_EQ(s.protectedArea.size, 253'952u);
    EXPECT_EQ(s.freeArea.size, kUser - 253'952u);
    EXPECT_EQ(get_be32(s.areaTable, 16), kUser);
    EXPECT_EQ(get_be32(s.areaTable, 36), 253'952u);
    extractArea(drives.imagePath("sdb"), 0, s.freeArea.size, (drives.dir() / "free.img").string());
    expectCleanVolume((drives.dir() / "free.img").string());
    // Makes the program read the drive anew, so that the status below comes from the repaired
    // table and not from the record made before the setup.
    window.USBDeviceChange();
    listAndSelect();
    const DriveStatus repaired = window.setTSStatus();
    EXPECT_NE(repaired.state, StatusState::NeedsSetup);
    EXPECT_EQ(repaired.protectedSectors, std::optional<std::uint32_t>(253'952));
}

// The setup before gave 131,072 protected sectors, entry type 3. The cases flip one signature bit,
// change that type to 4, claim a security area of 1,048,576 sectors on a drive of 524,288, name
// 65,536 protected sectors against the layout's 131,072, and clear 256 bytes, which takes the
// header and both entries.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedTableTest,
    ::testing::Values(Damage{"SignatureByte", [](emu::DriveState& s) { s.areaTable[1] ^= 0x20; }},
                      Damage{"EntryType", [](emu::DriveState& s) { s.areaTable[40] = 4; }},
                      Damage{"SecuritySize", [](emu::DriveState& s) { put_be32(s.areaTable, 20, 0x00100000); }},
                      Damage{"ProtectedSize", [](emu::DriveState& s) { put_be32(s.areaTable, 36, 65'536); }},
                      Damage{"ZeroedHalf",
                             [](emu::DriveState& s) { std::fill(s.areaTable.begin(), s.areaTable.begin() + 256, 0); }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// Old contents where the new volumes' system areas go, so a lost write of
// zeros shows as much as any other.
void scribble(const std::string& image, std::uint64_t firstSector, std::uint64_t sectors) {
    // Opening for input as well as output keeps the existing image; output alone would truncate it
    // to nothing.
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(firstSector * 512));
    // Non-zero bytes make the difference: on a fresh image full of zeros, a lost write of zeros
    // would leave the same contents as a successful one. For 16,384 sectors this is 8 MiB.
    const std::vector<char> junk(static_cast<std::size_t>(sectors * 512), static_cast<char>(0xA5));
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// A write the drive acknowledges but does not carry out (one dropped command)
// is found by the read-back and written once more: the setup ends with both
// volumes clean, the split the table names and no password.
struct LostWrite {
    const char* name;
    emu::Operation operation;
    // Counts commands of this one operation from the moment of injection; 1 drops the first.
    std::uint32_t nth;
};

class SetupLostWriteTest : public SetupRunTest, public ::testing::WithParamInterface<LostWrite> {};

TEST_P(SetupLostWriteTest, IsWrittenAgainBeforeSuccessIsSaid) {
    const LostWrite& lost = GetParam();
    // The starts of both new volumes are filled, sector 0 and sector 516,096 - 253,952 = 262,144.
    // This goes straight to the image file, not through drive commands, so it doesn't use up the
    // countdown.
    scribble(drives.imagePath("sdb"), 0, 16'384);
    scribble(drives.imagePath("sdb"), kUser - 253'952, 16'384);
    drives.inject("sdb", [&](emu::DriveState& s) {
        s.faults.dropOperationActive = true;
        s.faults.dropOperation = static_cast<std::uint8_t>(lost.operation);
        s.faults.dropCountdown = lost.nth;
    });
    moveKnobTo(128);
    EXPECT_EQ(window.setupPage().LabelSetupClick(), SetupOutcome::Done);
    const emu::DriveState s = drives.state("sdb");
    // The emulator clears the flag once it has dropped a command. If it were still set, nothing
    // would have been lost and the checks below would prove nothing.
    EXPECT_FALSE(s.faults.dropOperationActive) << "the dropped command came";
    EXPECT_EQ(s.protectedArea.size, 253'952u);
    EXPECT_EQ(s.freeArea.size, kUser - 253'952u);
    EXPECT_EQ(get_be32(s.areaTable, 36), 253'952u);
    const auto slots = drives.readSectors("sdb", s.securityArea.start, 8);
    EXPECT_TRUE(std::all_of(slots.begin(), slots.end(), [](std::uint8_t b) { return b == 0; }));
    extractArea(drives.imagePath("sdb"), 0, s.freeArea.size, volumeFile("free.img"));
    expectCleanVolume(volumeFile("free.img"));
    const ToolRun program = readVolumeFile(volumeFile("free.img"), "Dravik Quenvault.exe");
    EXPECT_EQ(program.output, std::string(3000, 'Z'));
    extractArea(drives.imagePath("sdb"), s.protectedArea.start, s.protectedArea.size, volumeFile("prot.img"));
    expectCleanVolume(volumeFile("prot.img"));
}

// The three counts place the loss at different stages of the run, and the layout command is
// covered separately because reading sectors back is not the same as checking the split.
INSTANTIATE_TEST_SUITE_P(Dropped, SetupLostWriteTest,
                         ::testing::Values(LostWrite{"FirstSectorWrite", emu::Operation::WriteSectors, 1},
                                           LostWrite{"EighthSectorWrite", emu::Operation::WriteSectors, 8},
                                           LostWrite{"FortyEighthSectorWrite", emu::Operation::WriteSectors, 48},
                                           LostWrite{"Layout", emu::Operation::SetAreaLayout, 1}),
                         [](const ::testing::TestParamInfo<LostWrite>& info) { return std::string(info.param.name); });

// The clearing of the security slot and the last of the Free Area's writes,
// found by counting the sector writes of a clean run: the table is the last
// sector write, the slot the one before it.
TEST_F(SetupRunTest, LostClearingOfTheSlotOrLastFormatWriteIsWrittenAgain) {
    const std::string image = drives.imagePath("sdb");
    const std::filesystem::path saved = drives.dir() / "saved";
    std::filesystem::create_directories(saved);
    const auto copyDrive = [&](const std::string& from, const std::string& to) {
        // The image and its .state file belong together: copying one alone would pair the contents
        // of one run with the layout and faults of another.
        for (const char* ext : {"", ".state"}) {
            std::filesystem::copy_file(from + ext, to + ext, std::filesystem::copy_options::overwrite_existing);
        }
    };
    scribble(image, 0, 16'384);
    // Saved before the first run, since the counted writes only mean the same thing again if each
    // later run starts from an identical drive.
    copyDrive(image, (saved / "sdb.img").string());
    moveKnobTo(128);
    drives.clearLog("sdb");
    ASSERT_EQ(window.setupPage().LabelSetupClick(), SetupOutcome::Done);
    std::uint32_t writes = 0;
    for (const std::string& op : drives.commands("sdb")) writes += op.starts_with("write-sectors") ? 1 : 0;
    // Keeps both numbers below at 2 or more and clear of unsigned wrap-around.
    ASSERT_GT(writes, 3u);
    // With 50 sector writes, 50 is the table, 49 the clearing of the slot and 48 the last write of
    // the Free Area's format.
    for (const std::uint32_t nth : {writes - 1, writes - 2}) {
        SCOPED_TRACE(nth);
        // Restoring comes before the injection, because the copied .state file would overwrite the
        // fault.
        copyDrive((saved / "sdb.img").string(), image);
        drives.inject("sdb", [&](emu::DriveState& s) {
            s.faults.dropOperationActive = true;
            s.faults.dropOperation = static_cast<std::uint8_t>(emu::Operation::WriteSectors);
            s.faults.dropCountdown = nth;
        });
        // Opens the page afresh on the restored drive; the knob then has to be moved again before
        // Setup is ready.
        window.controlClicked(Control::LabelMenu2);
        moveKnobTo(128);
        EXPECT_EQ(window.setupPage().LabelSetupClick(), SetupOutcome::Done);
        const emu::DriveState s = drives.state("sdb");
        EXPECT_FALSE(s.faults.dropOperationActive);
        const auto slots = drives.readSectors("sdb", s.securityArea.start, 8);
        EXPECT_TRUE(std::all_of(slots.begin(), slots.end(), [](std::uint8_t b) { return b == 0; }))
            << "the old password would open the new Protected Area";
        extractArea(image, 0, s.freeArea.size, volumeFile("free.img"));
        expectCleanVolume(volumeFile("free.img"));
        const ToolRun program = readVolumeFile(volumeFile("free.img"), "Dravik Quenvault.exe");
        EXPECT_EQ(program.output, std::string(3000, 'Z'));
    }
}

}  // namespace
}  // namespace qv::testing
