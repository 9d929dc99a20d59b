// Setup and Format Disk pulled out after each command they send: whatever the
// point, the drive afterwards either reads as a healthy split whose table
// matches the controller's units, or as needing setup; the next Format Disk
// never builds a file system over a unit it does not fit, and the next setup
// divides the drive cleanly. Prints the table of interruption points.
#include <iostream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "tests/workflows/VolumeTools.h"
#include "tests/workflows/WorkflowFixture.h"
#include "util/Bytes.h"

namespace qv::testing {
namespace {

constexpr std::uint64_t kDriveBytes = 96ull << 20;  // small: the runs are many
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
    std::map<Row, std::vector<std::string>> interruptEverywhere(Workflow workflow, const char* name) {
        prepare();
        std::vector<std::string> commands = run(workflow, 0);
        // Volume locks are no drive commands: the fault does not count them.
        std::erase(commands, std::string("lock-volume"));
        std::map<Row, std::vector<std::string>> rows;
        std::vector<std::pair<std::string, Row>> points;
        for (std::uint32_t n = 1; n <= commands.size(); ++n) {
            SCOPED_TRACE("pulled out at command " + std::to_string(n) + " (" + commands[n - 1] + ")");
            prepare();
            run(workflow, n);
            Row row{shows(), "", ""};
            row.nextFormat = nextFormat();
            row.nextSetup = nextSetup();
            EXPECT_EQ(row.nextSetup, "divides");
            rows[row].push_back(std::to_string(n) + ":" + commands[n - 1]);
            points.emplace_back(commands[n - 1], row);
        }
        print(name, points);
        return rows;
    }

    // One line per run of neighbouring points with the same command and outcome.
    static void print(const char* name, const std::vector<std::pair<std::string, Row>>& points) {
        std::ostringstream out;
        out << name << " pulled out at command | drive shows | next Format Disk | next setup\n";
        for (std::size_t i = 0; i < points.size();) {
            std::size_t j = i;
            while (j + 1 < points.size() && points[j + 1] == points[i]) ++j;
            out << (i + 1) << (j > i ? "-" + std::to_string(j + 1) : "") << " " << points[i].first << " | "
                << points[i].second.shows << " | " << points[i].second.nextFormat << " | " << points[i].second.nextSetup
                << '\n';
            i = j + 1;
        }
        std::cout << out.str();
    }
};

TEST_F(InterruptionTest, SetupStoppedAfterAnyCommandLeavesTheOldSplitOrAsksForSetup) {
    drives.plug("sdb", kDriveBytes);
    const auto rows = interruptEverywhere(Workflow::Setup, "setup");
    for (const auto& [row, points] : rows) {
        SCOPED_TRACE(points.front());
        const bool asOld = row.shows == "old split, old password";
        EXPECT_TRUE(asOld || row.shows == "needs setup" || row.shows == "new split, no password") << row.shows;
        EXPECT_EQ(row.nextFormat, row.shows == "needs setup" ? "refused: needs setup" : "formats, clean");
    }
}

TEST_F(InterruptionTest, FormatStoppedAfterAnyCommandKeepsSplitAndPassword) {
    drives.plug("sdb", kDriveBytes);
    const auto rows = interruptEverywhere(Workflow::Format, "format");
    for (const auto& [row, points] : rows) {
        SCOPED_TRACE(points.front());
        EXPECT_EQ(row.shows, "old split, old password");
        EXPECT_EQ(row.nextFormat, "formats, clean");
    }
}

// A table that names another split than the controller's units: what a
// setup stopped half-way by an older program, or another writer, leaves.
TEST_F(InterruptionTest, TableAndUnitsThatDisagreeReadAsNeedingSetupOnly) {
    drives.plug("sdb", kDriveBytes);
    drives.setUp("sdb", kOldProtected, "secret", true);
    drives.inject("sdb", [](emu::DriveState& s) { put_be32(s.areaTable, 36, 2 * kOldProtected); });
    listAndSelect();

    const DriveStatus status = window.setTSStatus();
    EXPECT_EQ(status.state, StatusState::NeedsSetup);
    EXPECT_FALSE(status.protectedSectors) << "the table's sizes are not the drive's";
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS51>"});
    EXPECT_EQ(view.get(Control::Label0PrivateSize).caption, "N/A");
    EXPECT_TRUE(view.isEnabled(Control::LabelStatusSetup));
    EXPECT_FALSE(view.isEnabled(Control::LabelStatusLockUnlock));
    EXPECT_FALSE(view.isEnabled(Control::LabelChangePassword));
    EXPECT_EQ(statusText(status, texts).noticeLine, "<KLVS51>");

    prompter.asked.clear();
    drives.clearLog("sdb");
    EXPECT_EQ(window.formatPage().LabelFormatClick().end, FormatEnd::NeedsSetup);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS51>"}) << "refused before the question";
    for (const std::string& op : drives.commands("sdb")) EXPECT_NE(op.rfind("write", 0), 0u) << op;
}

}  // namespace
}  // namespace qv::testing
