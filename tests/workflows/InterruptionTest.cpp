// Setup and Format Disk pulled out after each command they send: whatever the
// point, the drive afterwards either reads as a healthy split whose table
// matches the controller's units, or as needing setup; the next Format Disk
// never builds a file system over a unit it does not fit, and the next setup
// divides the drive cleanly. Prints the table of interruption points.
#include <iostream>
#include <map>
#include <sstream>

#include "tests/workflows/VolumeTools.h"
#include "tests/workflows/WorkflowFixture.h"
#include "util/Bytes.h"

namespace qv::testing {
namespace {

constexpr std::uint32_t kOldProtected = 100'000;

enum class Workflow { Setup, Format };

// What one interrupted run left behind.
struct Row {
    std::string shows;       // the Status page afterwards
    std::string nextFormat;  // what Format Disk then does
    std::string nextSetup;   // what a setup then does (after that Format Disk)
    bool operator<(const Row& o) const {
        return std::tie(shows, nextFormat, nextSetup) < std::tie(o.shows, o.nextFormat, o.nextSetup);
    }
    bool operator==(const Row& o) const = default;
};

class InterruptionTest : public WorkflowTest {
protected:
    void prepare() {
        drives.setUp("sdb", kOldProtected, "secret", true);
        listAndSelect();
    }

    // Runs the workflow; with failAt, the drive is pulled out at that command
    // (the commands before it went through) and plugged in again afterwards.
    // Gives the commands the workflow sent.
    std::vector<std::string> run(Workflow workflow, std::uint32_t failAt) {
        drives.clearLog("sdb");
        if (failAt != 0) {
            drives.inject("sdb", [failAt](emu::DriveState& s) {
                s.faults.failNth = failAt;
                s.faults.commandsSinceArmed = 0;
                s.faults.failNthVanishes = true;
            });
        }
        if (workflow == Workflow::Setup) {
            window.controlClicked(Control::LabelMenu2);
            window.setupPage().IMG2ResizeS1DragOver(128);
            window.setupPage().LabelSetupClick();
        } else {
            window.formatPage().LabelFormatClick();
        }
        std::vector<std::string> sent = drives.commands("sdb");
        drives.unplug("sdb");
        window.USBDeviceChange();
        drives.replug("sdb");
        listAndSelect();
        return sent;
    }

    // The table's split against the controller's areas.
    bool tableMatchesLayout() const {
        const emu::DriveState s = drives.state("sdb");
        const std::uint32_t tableProtected = s.areaTable[40] == 3 ? get_be32(s.areaTable, 36) : 0;
        return tableProtected == s.protectedArea.size;
    }

    std::string shows() {
        const DriveStatus status = window.setTSStatus();
        if (status.state == StatusState::NeedsSetup) return "needs setup";
        EXPECT_TRUE(tableMatchesLayout()) << "a healthy split is shown only when the table and the units agree";
        const std::uint32_t p = status.protectedSectors.value_or(0);
        std::string text = p == kOldProtected                            ? "old split"
                           : p == drives.state("sdb").protectedArea.size ? "new split"
                                                                         : "?";
        // A locked Protected Area has no unit here; the record read at the selection tells the password.
        text += selectedRecord().passwordLength != 0 ? ", old password" : ", no password";
        return text;
    }

    std::string nextFormat() {
        prompter.asked.clear();
        const FormatOutcome outcome = window.formatPage().LabelFormatClick();
        if (outcome.end == FormatEnd::NeedsSetup) return "refused: needs setup";
        if (outcome.end != FormatEnd::Done) return "failed";
        const emu::DriveState s = drives.state("sdb");
        const std::string volume = (drives.dir() / "free.img").string();
        extractArea(drives.imagePath("sdb"), s.freeArea.start, s.freeArea.size, volume);
        const bool failedBefore = HasFailure();
        expectCleanVolume(volume);
        return HasFailure() && !failedBefore ? "formats, fsck fails" : "formats, clean";
    }

    std::string nextSetup() {
        prompter.asked.clear();
        window.controlClicked(Control::LabelMenu2);
        window.setupPage().IMG2ResizeS1DragOver(64);
        const SetupOutcome outcome = window.setupPage().LabelSetupClick();
        listAndSelect();
        const bool healthy = window.setTSStatus().state != StatusState::NeedsSetup && tableMatchesLayout();
        return outcome == SetupOutcome::Done && healthy ? "divides" : "fails";
    }

    // Runs the workflow once without a fault to count its commands, then
    // interrupts it at each of them; gives the rows with the commands that led to them.
    std::map<Row, std::vector<std::string>> interruptEverywhere(Workflow workflow) {
        prepare();
        const std::vector<std::string> commands = run(workflow, 0);
        std::map<Row, std::vector<std::string>> rows;
        for (std::uint32_t n = 1; n <= commands.size(); ++n) {
            SCOPED_TRACE("pulled out at command " + std::to_string(n) + " (" + commands[n - 1] + ")");
            prepare();
            run(workflow, n);
            Row row{shows(), "", ""};
            row.nextFormat = nextFormat();
            row.nextSetup = nextSetup();
            EXPECT_EQ(row.nextSetup, "divides");
            rows[row].push_back(std::to_string(n) + ":" + commands[n - 1]);
        }
        return rows;
    }

    static void print(const char* name, const std::map<Row, std::vector<std::string>>& rows) {
        std::ostringstream out;
        out << name << " pulled out at | drive shows | next Format Disk | next setup\n";
        for (const auto& [row, points] : rows) {
            out << points.front() << (points.size() > 1 ? " ... " + points.back() : "") << " (" << points.size()
                << " points) | " << row.shows << " | " << row.nextFormat << " | " << row.nextSetup << '\n';
        }
        std::cout << out.str();
    }
};

TEST_F(InterruptionTest, SetupStoppedAfterAnyCommandLeavesTheOldSplitOrAsksForSetup) {
    drives.plug("sdb");
    const auto rows = interruptEverywhere(Workflow::Setup);
    print("setup", rows);
    for (const auto& [row, points] : rows) {
        SCOPED_TRACE(points.front());
        const bool asOld = row.shows == "old split, old password";
        EXPECT_TRUE(asOld || row.shows == "needs setup" || row.shows == "new split, no password") << row.shows;
        EXPECT_EQ(row.nextFormat, row.shows == "needs setup" ? "refused: needs setup" : "formats, clean");
    }
}

TEST_F(InterruptionTest, FormatStoppedAfterAnyCommandKeepsSplitAndPassword) {
    drives.plug("sdb");
    const auto rows = interruptEverywhere(Workflow::Format);
    print("format", rows);
    for (const auto& [row, points] : rows) {
        SCOPED_TRACE(points.front());
        EXPECT_EQ(row.shows, "old split, old password");
        EXPECT_EQ(row.nextFormat, "formats, clean");
    }
}

}  // namespace
}  // namespace qv::testing
