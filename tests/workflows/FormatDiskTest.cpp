// The Format Disk page and the format dialog on emulated drives.
#include <algorithm>
#include <fstream>

#include "app/TFm_Format.h"
#include "emulator/CommandLog.h"
#include "tests/workflows/VolumeTools.h"
#include "tests/workflows/WorkflowFixture.h"
#include "util/Bytes.h"

namespace qv::testing {
namespace {

// Runs the Format Disk page and its dialog against an emulated drive, then judges the result from
// outside: by the messages asked, the dialog's record, the commands logged and the bytes in the
// drive's image. The tests plug in a drive, select it, arm a fault or a busy unit where one is
// needed, and click format. The outcome the click returns is then compared with what the boot
// sectors hold. The Protected Area lies at the end of the user sectors and the Free Area starts at
// sector 0, so offsets follow from kUser minus the protected size. Fault injection and log
// clearing come after the set-up, so that they touch the format's own commands only.
constexpr std::uint32_t kProtected = 100'000;

class FormatPageTest : public WorkflowTest {};

TEST_F(FormatPageTest, ShowsTheSplitOfTheDrive) {
    // The total shown is 3840 MB, which is 7,864,320 sectors / 2048; the further 8,192 sectors of
    // the drive are not counted in it.
    drives.plug("sdb", (7'864'320ull + 8'192) * 512);
    listAndSelect();
    struct Case {
        const char* name;
        std::uint32_t protectedStart;
        std::uint32_t protectedSize;
        const char* protectedText;
        const char* freeText;
        int width;
    };
    // The captions follow the start sector and the bar follows the size. In the first case
    // 5,767,168 / 2048 = 2816 MB lie below the start and the remaining 1024 MB are protected. A
    // start of 0 leaves 0 MB free whatever the size says. For the bar, 2,097,152 of 7,864,320
    // sectors on 256 pixels is 68.27, expected as 68; 1,000,000 sectors give 32.55, expected as
    // 33.
    const Case cases[] = {
        {"2 GiB at the top", 5'767'168, 2'097'152, "1024 MB", "2816 MB", 68},  // 68.27 pixels, rounded down
        {"no Protected Area", 0, 0, "0 MB", "3840 MB", 0},
        {"Protected Area from sector 0", 0, 1'000'000, "3840 MB", "0 MB", 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drives.inject("sdb", [&](emu::DriveState& s) {
            // The Protected Area's entry is the 16 bytes at offset 32 of the table: start and size
            // as big-endian words, then a kind byte, 3 here. It is zeroed first so that the case
            // without a Protected Area does not inherit the entry of the case before it.
            std::span<std::uint8_t> entry(s.areaTable.data() + 32, 16);
            std::fill(entry.begin(), entry.end(), 0);
            if (c.protectedSize != 0) {
                put_be32(entry, 0, c.protectedStart);
                put_be32(entry, 4, c.protectedSize);
                entry[8] = 3;
            }
        });
        // The table was changed behind the window, so the map kept in the drive record is emptied;
        // the page must not show the split of the previous case. Going back to Status makes the
        // check after the click prove that the click opened the page.
        window.selectedDrive()->areaMap = AreaMap{};
        view.page = Page::Status;
        window.controlClicked(Control::LabelMenu3);
        ASSERT_EQ(view.page, Page::Format);
        EXPECT_EQ(view.get(Control::Label6PrivateSize).caption, c.protectedText);
        EXPECT_EQ(view.get(Control::Label6PublicSize).caption, c.freeText);
        EXPECT_EQ(view.get(Control::Label6TotalSize).caption, "Device Capacity in total: 3840 MB");
        EXPECT_EQ(view.get(Control::IMGT6USB1).width, c.width);
        EXPECT_TRUE(view.get(Control::TS31).visible);
        EXPECT_FALSE(view.get(Control::TS30).visible);
    }
}

// Fixture for whole format runs on a drive with a Protected Area of kProtected sectors; its
// readers look at the sectors of the drive directly, not through the page under test.
class FormatRunTest : public WorkflowTest {
protected:
    // Leaves the drive selected and the Format page open, with the messages so far forgotten, so
    // that a test can compare the complete list of texts. The ASSERT inside ends this helper only,
    // not the test that called it.
    void plugDrive(bool unlocked) {
        drives.plug("sdb");
        drives.setUp("sdb", kProtected, "secret", unlocked);
        listAndSelect();
        window.controlClicked(Control::LabelMenu3);
        ASSERT_EQ(view.page, Page::Format);
        forget();
    }
    std::vector<std::uint8_t> protectedBoot() { return drives.readSectors("sdb", kUser - kProtected, 1); }
    std::vector<std::uint8_t> freeBoot() { return drives.readSectors("sdb", 0, 1); }
    // The first 8 sectors of the security area, read before and after a format to show that it
    // leaves them byte for byte as they were.
    std::vector<std::uint8_t> slots() { return drives.readSectors("sdb", drives.state("sdb").securityArea.start, 8); }
    std::string volumeFile(const std::string& name) const { return (drives.dir() / name).string(); }
};

TEST_F(FormatRunTest, FormatsBothAreasAndKeepsSplitAndPassword) {
    plugDrive(true);
    // Both snapshots are copies taken before the click; the comparison at the end would mean
    // nothing if they were read later.
    const auto slotsBefore = slots();
    const auto tableBefore = drives.state("sdb").areaTable;
    clock.clearSleeps();
    const FormatOutcome outcome = window.formatPage().ImageFormatClick();
    EXPECT_EQ(outcome.end, FormatEnd::Done);
    EXPECT_EQ(outcome.protectedArea, AreaFormat::Formatted);
    EXPECT_EQ(outcome.freeArea, AreaFormat::Formatted);
    EXPECT_TRUE(outcome.programFilePlaced);

    EXPECT_EQ(prompter.texts(), (std::vector<std::string>{"<KLVS38>", "<KLVUI0J>"}));
    EXPECT_EQ(prompter.asked[0].buttons, Buttons::OkCancel);
    EXPECT_EQ(prompter.asked[1].caption, "Format");
    ASSERT_EQ(host.dialogs.size(), 1u);
    const DialogRecord& dialog = host.dialogs[0];
    EXPECT_EQ(dialog.heading, "<KLVS24>");
    EXPECT_EQ(dialog.result, ModalResult::Ok);
    // Five progress positions go with five rounds of event processing, so the window gets a turn
    // at each step.
    EXPECT_EQ(dialog.progress, (std::vector<int>{30, 50, 150, 250, 282}));
    EXPECT_EQ(dialog.eventsProcessed, 5);
    EXPECT_EQ(installer.copies, std::vector<std::string>{"sdb:Dravik Quenvault.exe"});
    EXPECT_TRUE(ejector.requests.empty());
    // Only the last three waits are compared; how many others came before them is left open.
    const std::vector<std::uint32_t> settle(clock.sleeps().end() - 3, clock.sleeps().end());
    EXPECT_EQ(settle, (std::vector<std::uint32_t>{500, 500, 500}));

    // 100,000 sectors are about 48.8 MiB, below the 131,072 sectors (64 MiB) at which FAT32
    // begins, hence FAT16 here and FAT32 on the larger Free Area.
    EXPECT_EQ(fatType(protectedBoot()), "FAT16");
    EXPECT_EQ(fatType(freeBoot()), "FAT32");
    // Each area is copied to a file of its own because the volume check works on a file that holds
    // one volume from its first sector. The label is looked for in the check's output, in quotes.
    extractArea(drives.imagePath("sdb"), 0, kUser - kProtected, volumeFile("free.img"));
    expectCleanVolume(volumeFile("free.img"));
    EXPECT_NE(checkVolume(volumeFile("free.img")).output.find("'Free Area'"), std::string::npos);
    extractArea(drives.imagePath("sdb"), kUser - kProtected, kProtected, volumeFile("prot.img"));
    expectCleanVolume(volumeFile("prot.img"));
    EXPECT_NE(checkVolume(volumeFile("prot.img")).output.find("'Protected'"), std::string::npos);

    EXPECT_EQ(slots(), slotsBefore);
    EXPECT_EQ(drives.state("sdb").areaTable, tableBefore);
    EXPECT_EQ(drives.state("sdb").protectedArea.size, kProtected);
    EXPECT_EQ(view.page, Page::Format);
}

// Sizes at the edges of what the format takes, with the Protected Area open:
// a 64 MiB area (the smallest FAT32 one) is formatted; one too small for any
// volume fails, and the Free Area is formatted all the same.
TEST_F(FormatRunTest, ProtectedAreaAtTheEdgesAndTheFreeAreaRegardless) {
    // The field fat is the type expected in the Protected Area's boot sector; "none" is what
    // fatType gives when no file system was written there.
    struct Case {
        const char* name;
        std::uint32_t protectedSectors;
        FormatEnd end;
        AreaFormat protectedArea;
        const char* fat;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"64 MiB", 131'072, FormatEnd::Done, AreaFormat::Formatted, "FAT32", {"<KLVS38>", "<KLVUI0J>"}},
        {"too small for a volume", 4'000, FormatEnd::Failed, AreaFormat::Failed, "none", {"<KLVS38>", "<KLVS31>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // plugDrive is not used because it fixes the size at kProtected; the format is called
        // without opening the page first.
        drives.plug("sdb");
        drives.setUp("sdb", c.protectedSectors, "secret", true);
        listAndSelect();
        forget();
        const FormatOutcome outcome = window.formatPage().LabelFormatClick();
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.protectedArea, c.protectedArea);
        EXPECT_EQ(outcome.freeArea, AreaFormat::Formatted);
        EXPECT_EQ(prompter.texts(), c.texts);
        EXPECT_EQ(fatType(drives.readSectors("sdb", kUser - c.protectedSectors, 1)), c.fat);
        EXPECT_EQ(fatType(drives.readSectors("sdb", 0, 1)), "FAT32");
        // A failed Protected Area has no volume to check, whereas the Free Area below is checked
        // in both cases.
        if (c.end == FormatEnd::Done) {
            extractArea(drives.imagePath("sdb"), kUser - c.protectedSectors, c.protectedSectors, volumeFile("p.img"));
            expectCleanVolume(volumeFile("p.img"));
        }
        extractArea(drives.imagePath("sdb"), 0, kUser - c.protectedSectors, volumeFile("f.img"));
        expectCleanVolume(volumeFile("f.img"));
        // The next case plugs in a new drive under the same name, so this one has to go first.
        drives.unplug("sdb");
    }
}

// The missing program file is told once: a window ends the closing message
// with it, the command line warns of it on its own after the completion.
TEST_F(FormatRunTest, SaysWhenTheProgramFileWasNotPlaced) {
    struct Case {
        const char* name;
        bool onCompletion;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"a message of its own", false, {"<KLVS38>", "<KLVUI0J>", "<KLVS44>"}},
        {"on the closing message", true, {"<KLVS38>", "<KLVUI0J>\n\n<KLVS44>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.programFileNoteOnCompletion = c.onCompletion;
        plugDrive(false);
        installer.places = false;
        // The host keeps its dialogs from one case to the next, so the test counts the one that
        // was added.
        const std::size_t dialogsBefore = host.dialogs.size();
        window.controlClicked(Control::LabelFormat);
        EXPECT_EQ(prompter.texts(), c.texts);
        ASSERT_EQ(host.dialogs.size(), dialogsBefore + 1);
        EXPECT_EQ(host.dialogs.back().result, ModalResult::Ok) << "the format itself completed";
        drives.unplug("sdb");
    }
}

// Covers the other branch of the note: even with the note set to go on the closing message, that
// message stays bare when the copy succeeded.
TEST_F(FormatRunTest, APlacedProgramFileIsNotMentioned) {
    services.programFileNoteOnCompletion = true;
    plugDrive(false);
    window.controlClicked(Control::LabelFormat);
    EXPECT_EQ(prompter.texts(), (std::vector<std::string>{"<KLVS38>", "<KLVUI0J>"}));
}

// A locked Protected Area is no failure: the run ends as Done, the area's boot sector stays zero
// and only the Free Area gets a file system.
TEST_F(FormatRunTest, LockedProtectedAreaIsSkipped) {
    plugDrive(false);
    const FormatOutcome outcome = window.formatPage().LabelFormatClick();
    EXPECT_EQ(outcome.end, FormatEnd::Done);
    EXPECT_EQ(outcome.protectedArea, AreaFormat::Skipped);
    EXPECT_EQ(outcome.freeArea, AreaFormat::Formatted);
    EXPECT_EQ(prompter.texts(), (std::vector<std::string>{"<KLVS38>", "<KLVUI0J>"}));
    EXPECT_EQ(host.dialogs.at(0).result, ModalResult::Ok);
    const auto boot = protectedBoot();
    EXPECT_TRUE(std::all_of(boot.begin(), boot.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(fatType(freeBoot()), "FAT32");
}

// With the secured unit busy, the Free Area is not even reached, no program file is copied and
// both boot sectors stay zero.
TEST_F(FormatRunTest, UnitThatCannotBeLockedIsReportedAndNothingIsFormatted) {
    plugDrive(true);
    ASSERT_TRUE(markUnitInUse(drives.imagePath("sdb"), emu::Unit::Secured, true, config).ok);
    const FormatOutcome outcome = window.formatPage().LabelFormatClick();
    EXPECT_EQ(outcome.end, FormatEnd::InUse);
    EXPECT_EQ(outcome.protectedArea, AreaFormat::InUse);
    EXPECT_EQ(outcome.freeArea, AreaFormat::NotReached);
    EXPECT_EQ(prompter.texts(), (std::vector<std::string>{"<KLVS38>", "<KLVUI0C>"}));
    EXPECT_EQ(host.dialogs.at(0).result, ModalResult::Cancel);
    EXPECT_TRUE(installer.copies.empty());
    for (const auto& boot : {protectedBoot(), freeBoot()}) {
        EXPECT_TRUE(std::all_of(boot.begin(), boot.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

// Mirror of the test above. The Protected Area is unlocked and could be formatted, yet it ends as
// NotReached with a zero boot sector: the Free Area's unit has to be found usable before anything
// is written, or a busy one would leave the drive half formatted.
TEST_F(FormatRunTest, BusyFreeAreaIsFoundBeforeTheProtectedAreaIsFormatted) {
    plugDrive(true);
    ASSERT_TRUE(markUnitInUse(drives.imagePath("sdb"), emu::Unit::Free, true, config).ok);
    const FormatOutcome outcome = window.formatPage().LabelFormatClick();
    EXPECT_EQ(outcome.end, FormatEnd::InUse);
    EXPECT_EQ(outcome.freeArea, AreaFormat::InUse);
    EXPECT_EQ(outcome.protectedArea, AreaFormat::NotReached);
    EXPECT_EQ(prompter.texts(), (std::vector<std::string>{"<KLVS38>", "<KLVUI0C>"}));
    for (const auto& boot : {protectedBoot(), freeBoot()}) {
        EXPECT_TRUE(std::all_of(boot.begin(), boot.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

TEST_F(FormatRunTest, FailedFormatIsReportedAsADeviceError) {
    plugDrive(true);
    // Armed after plugDrive so that it meets the format's writes. WRITE(10) has the operation code
    // 0x2A, which is the value the message must show.
    drives.inject("sdb", [](emu::DriveState& s) {
        s.faults.failOperationActive = true;
        s.faults.failOperation = static_cast<std::uint8_t>(emu::Operation::Write10);
    });
    const FormatOutcome outcome = window.formatPage().LabelFormatClick();
    EXPECT_EQ(outcome.end, FormatEnd::Failed);
    EXPECT_EQ(outcome.protectedArea, AreaFormat::Failed);
    // "Device error!!", the command, what came back and the area being written.
    EXPECT_EQ(prompter.texts(),
              (std::vector<std::string>{"<KLVS38>", "<KLVS31>\n<KLVS53>0x2A\n<KLVS54>OS error 5\n<KLVS55><KLVS05>"}));
    EXPECT_EQ(host.dialogs.at(0).result, ModalResult::Cancel);
    EXPECT_TRUE(installer.copies.empty());
}

TEST_F(FormatRunTest, CancelSendsNothingAfterTheRefresh) {
    plugDrive(true);
    prompter.answers = {Answer::Cancel};
    // Drops the commands of the set-up and selection, so that the list compared below begins with
    // the click itself.
    drives.clearLog("sdb");
    EXPECT_EQ(window.formatPage().LabelFormatClick().end, FormatEnd::Cancelled);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS38>"});
    EXPECT_TRUE(host.dialogs.empty());
    // The refresh, then each unit's size against the table.
    const std::vector<std::string> refresh{"read-challenge", "session-handshake", "read-capacity",   "read-sectors",
                                           "read-challenge", "session-handshake", "read-capacity10", "read-capacity10"};
    EXPECT_EQ(drives.commands("sdb"), refresh);
}

// The dialog on its own, with sizes and volume names of the test's choosing.
class FormatDialogTest : public FormatRunTest {
protected:
    // Drives the dialog directly, past the page and its checks, so any sizes and volume name can
    // be handed in. It works on a copy of the device entry, which leaves the selected record
    // unchanged. A drive must be selected beforehand, since the record is dereferenced at once.
    // The outcome is saved before the dialog goes out of scope.
    ModalResult run(std::uint32_t protectedSectors, std::uint32_t freeSectors, const std::string& publicName) {
        const DriveRecord& drive = *window.selectedDrive();
        DeviceEntry device = drive.device;
        device.PublicDriveName = publicName;
        auto dialogView = host.createDialogView("Fm_Format");
        TFm_Format dialog(*dialogView, prompter, services);
        dialog.initialData(device, drive.security, drive.areaMap, protectedSectors, freeSectors);
        dialog.setTexts("in use", "no open", "done");
        dialog.setNeedsSetupText("needs setup");
        const ModalResult result = runModalLoop(dialog, clock);
        outcome = dialog.result();
        return result;
    }
    FormatOutcome outcome;
};

// Asks for one sector more than the Free Area has. The dialog must end as WrongSize before any
// write10 is sent, because a file system that declares sectors beyond its unit would fail only
// later, once files reach them.
TEST_F(FormatDialogTest, NeverDeclaresMoreSectorsThanTheUnitHas) {
    plugDrive(true);
    drives.clearLog("sdb");
    EXPECT_EQ(run(0, kUser - kProtected + 1, "sdb"), ModalResult::Cancel);
    EXPECT_EQ(outcome.end, FormatEnd::NeedsSetup);
    EXPECT_EQ(outcome.freeArea, AreaFormat::WrongSize);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"needs setup"});
    for (const std::string& op : drives.commands("sdb")) EXPECT_NE(op, "write10");
    const auto boot = freeBoot();
    EXPECT_TRUE(std::all_of(boot.begin(), boot.end(), [](std::uint8_t b) { return b == 0; }));
}

// 0x1FFFF is 131,071 sectors, one short of 64 MiB, and gives FAT16; 0x40000 is 262,144 sectors, or
// 128 MiB, and gives FAT32. Both runs succeed on the same unit, so the size may be smaller than
// the unit but, as the test above shows, not larger.
TEST_F(FormatDialogTest, FreeAreaTypeFollowsItsSize) {
    plugDrive(false);
    EXPECT_EQ(run(0, 0x1FFFF, "sdb"), ModalResult::Ok);
    EXPECT_EQ(fatType(freeBoot()), "FAT16");
    EXPECT_EQ(run(0, 0x40000, "sdb"), ModalResult::Ok);
    EXPECT_EQ(fatType(freeBoot()), "FAT32");
}

// No drive is plugged in as "gone". Unlike a busy unit, this shows only after the Protected Area
// was written: its FAT16 stays, the dialog ends with Cancel and no program file is copied.
TEST_F(FormatDialogTest, FreeAreaThatDoesNotOpenEndsAfterTheProtectedArea) {
    plugDrive(true);
    EXPECT_EQ(run(kProtected, kUser - kProtected, "gone"), ModalResult::Cancel);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"no open"});
    EXPECT_EQ(fatType(protectedBoot()), "FAT16");
    EXPECT_TRUE(installer.copies.empty());
}

// A WRITE(10) the drive acknowledges but does not carry out is found by the
// read-back and written once more: "completed" is said over a clean volume only.
TEST_F(FormatRunTest, LostWriteIsWrittenAgainBeforeCompletionIsSaid) {
    // Each value picks which WRITE(10) of the run is lost. The Protected Area is locked, so the
    // format's writes go to the Free Area, the one checked below.
    for (const std::uint32_t nth : {1u, 7u, 12u}) {
        SCOPED_TRACE(nth);
        plugDrive(false);
        {
            // Old contents where the system area goes, so a lost write of zeros shows too.
            std::fstream image(drives.imagePath("sdb"), std::ios::binary | std::ios::in | std::ios::out);
            const std::vector<char> junk(16'384 * 512, static_cast<char>(0xA5));
            image.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        }
        drives.inject("sdb", [&](emu::DriveState& s) {
            s.faults.dropOperationActive = true;
            s.faults.dropOperation = static_cast<std::uint8_t>(emu::Operation::Write10);
            s.faults.dropCountdown = nth;
        });
        const FormatOutcome outcome = window.formatPage().ImageFormatClick();
        EXPECT_EQ(outcome.end, FormatEnd::Done);
        // The fault switches itself off once it has struck. Without this check, a run with fewer
        // than nth writes would pass with nothing lost.
        EXPECT_FALSE(drives.state("sdb").faults.dropOperationActive) << "the dropped command came";
        extractArea(drives.imagePath("sdb"), 0, kUser - kProtected, volumeFile("free.img"));
        expectCleanVolume(volumeFile("free.img"));
        drives.unplug("sdb");
        window.USBDeviceChange();
    }
}

}  // namespace
}  // namespace qv::testing
