// Two commands on one emulated drive at overlapping times, as two programs:
// the second starts while the first holds the drive, and waits for it. Every
// report tells the truth of its turn (the second's the drive's final state),
// the area table always matches the controller's layout, and both areas pass
// fsck.fat afterwards.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>

#include "areamap/AreaMap.h"
#include "emulator/ImageDrive.h"
#include "tests/cli/CliRunner.h"
#include "tests/workflows/VolumeTools.h"
#include "util/Bytes.h"

namespace qv::cli::testing {
namespace {

constexpr std::uint32_t kSectorsPerMb = 2048;
const std::string kWaitNotice = "Another program is using this drive. Waiting for it to finish...";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ConcurrentSessions : public CliEndToEnd {
protected:
    void SetUp() override { plug("drive1", "96M"); }

    // A divided drive with a password; its Protected Area open (as the save leaves it) or locked.
    void prepare(bool locked) {
        ASSERT_EQ(cli({"setup", "--protected", "32M", "--yes"}).code, 0);
        const CliResult passwd = cli({"passwd", "--new-password-file", file("old.txt", "Secret1\n"), "--hint", "h"});
        ASSERT_EQ(passwd.code, 0) << passwd.out << passwd.err;
        if (locked) {
            ASSERT_EQ(cli({"lock", "--yes"}).code, 0);
        }
    }

    // Whether a program holds the drive's session lock now (a flock on its state file).
    bool driveHeld() const {
        const int fd = ::open(emu::statePath(image("drive1")).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);  // releases it at once when it was free
        return held;
    }

    // Starts first, which names the drive by its unit name and so holds it
    // before it reads anything; while first holds it, starts second, which
    // works on the first listed drive: it finds the drive in use, waits, then
    // holds it and reads it again.
    std::pair<CliResult, CliResult> overlap(std::vector<std::string> first, const std::vector<std::string>& second) {
        first.insert(first.begin(), {"--drive", "drive1"});
        const RunningCli a = startCli(first, "", "-a");
        // A program holds its drive as soon as it has started; after three
        // seconds the second starts anyway, so that the two overlap even where
        // nothing is held.
        bool held = false;
        for (int i = 0; i < 600 && !held && !exited(a); ++i) {
            held = driveHeld();
            if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(held) << "the first program did not hold the drive";
        const RunningCli b = startCli(second, "", "-b");
        CliResult ra = waitCli(a);
        CliResult rb = waitCli(b);
        return {std::move(ra), std::move(rb)};
    }

    emu::DriveState state() const {
        std::string error;
        const auto drive = emu::ImageDrive::open(image("drive1"), config_, &error);
        EXPECT_TRUE(drive) << error;
        return drive->snapshot().value();
    }

    // A status object as the drive really is.
    void expectReportIsTheDrive(const std::string& report) {
        const emu::DriveState s = state();
        SCOPED_TRACE(report);
        EXPECT_EQ(field(report, "protected_area"), s.lockState == 0 ? "\"locked\"" : "\"unlocked\"");
        EXPECT_EQ(field(report, "protected_mb"), std::to_string(s.protectedArea.size / kSectorsPerMb));
        EXPECT_EQ(field(report, "free_mb"), std::to_string(s.freeArea.size / kSectorsPerMb));
    }

    // The area table the host wrote describes the areas the controller has.
    void expectTableMatchesLayout() {
        const emu::DriveState s = state();
        std::array<std::uint8_t, 512> capacity{};
        put_be32(capacity, 0, s.mediumSectors - 1);
        put_be32(capacity, 8, s.allocationUnit);
        AreaMap map;
        ParseAreaMap(map, capacity, s.areaTable, config_.vendorSignature);
        ASSERT_TRUE(map.tableValid);
        EXPECT_EQ(map.type5.start, s.securityArea.start);
        EXPECT_EQ(map.type5.size, s.securityArea.size);
        EXPECT_EQ(map.type3.start, s.protectedArea.start);
        EXPECT_EQ(map.type3.size, s.protectedArea.size);
    }

    void expectAreasClean() {
        const emu::DriveState s = state();
        const std::pair<const char*, emu::AreaRange> areas[] = {{"free", s.freeArea}, {"protected", s.protectedArea}};
        for (const auto& [name, area] : areas) {
            if (area.size == 0) continue;
            SCOPED_TRACE(name);
            const std::string volume = (drives().parent_path() / (std::string(name) + ".vol")).string();
            qv::testing::extractArea(image("drive1"), area.start, area.size, volume);
            qv::testing::expectCleanVolume(volume);
        }
    }

    void expectSound() {
        expectTableMatchesLayout();
        expectAreasClean();
    }
};

TEST_F(ConcurrentSessions, LockStartedDuringAFormatLocksTheAreaTheFormatLeftOpen) {
    prepare(false);
    const auto [format, lock] = overlap({"format", "--yes", "--json"}, {"lock", "--yes", "--json"});
    EXPECT_EQ(format.code, 0) << format.err;
    EXPECT_EQ(field(format.out, "result"), "\"done\"");
    EXPECT_FALSE(contains(format.err, "only the Free Area"));  // it found the area open and formatted it
    EXPECT_EQ(lock.code, 0) << lock.err;
    EXPECT_FALSE(contains(lock.err, "locked already"));
    EXPECT_TRUE(contains(lock.err, kWaitNotice)) << lock.err;
    expectReportIsTheDrive(lock.out);
    EXPECT_EQ(state().lockState, 0);
    expectSound();
}

TEST_F(ConcurrentSessions, LockStartedDuringAnUnlockFindsTheAreaOpenAndLocksIt) {
    prepare(true);
    const std::string password = file("pw.txt", "Secret1\n");
    const auto [unlock, lock] = overlap({"unlock", "--password-file", password, "--json"}, {"lock", "--yes", "--json"});
    EXPECT_EQ(unlock.code, 0) << unlock.err;
    EXPECT_EQ(field(unlock.out, "protected_area"), "\"unlocked\"");
    EXPECT_EQ(lock.code, 0) << lock.err;
    EXPECT_FALSE(contains(lock.err, "locked already")) << lock.err;
    expectReportIsTheDrive(lock.out);
    EXPECT_EQ(state().lockState, 0);
    expectSound();
}

TEST_F(ConcurrentSessions, LockStartedDuringAPasswordChangeLocksTheAreaTheChangeOpened) {
    prepare(false);
    const auto [passwd, lock] =
        overlap({"passwd", "--password-file", file("old.txt", "Secret1\n"), "--new-password-file",
                 file("new.txt", "Other22\n"), "--hint", "new", "--json"},
                {"lock", "--yes", "--json"});
    EXPECT_EQ(passwd.code, 0) << passwd.err;
    EXPECT_TRUE(contains(passwd.err, "Password changed."));
    EXPECT_EQ(field(passwd.out, "protected_area"), "\"unlocked\"");
    EXPECT_EQ(lock.code, 0) << lock.err;
    EXPECT_FALSE(contains(lock.err, "locked already")) << lock.err;
    expectReportIsTheDrive(lock.out);
    EXPECT_EQ(state().lockState, 0);
    // The new password is the one the drive keeps, whole.
    EXPECT_EQ(cli({"unlock", "--password-file", file("old2.txt", "Secret1\n")}).code, 4);
    EXPECT_EQ(cli({"unlock", "--password-file", file("new2.txt", "Other22\n")}).code, 0);
    expectSound();
}

TEST_F(ConcurrentSessions, StatusStartedDuringAFormatWaitsAndShowsTheAreaAsItIs) {
    prepare(false);
    const auto [format, status] = overlap({"format", "--yes", "--json"}, {"status", "--json"});
    EXPECT_EQ(format.code, 0) << format.err;
    EXPECT_EQ(status.code, 0) << status.err;
    EXPECT_TRUE(contains(status.err, kWaitNotice)) << status.err;
    EXPECT_EQ(field(status.out, "password"), "\"set\"");
    expectReportIsTheDrive(status.out);
    EXPECT_EQ(state().lockState, 3);
    expectSound();
}

TEST_F(ConcurrentSessions, TwoSetupsOneAfterTheOtherLeaveTheSecondLayoutInTableAndController) {
    const auto [first, second] =
        overlap({"setup", "--protected", "48M", "--yes", "--json"}, {"setup", "--protected", "32M", "--yes", "--json"});
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(field(first.out, "protected_mb"), "48");
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(field(second.out, "protected_mb"), "32");
    EXPECT_EQ(state().protectedArea.size, 32u * kSectorsPerMb);
    expectReportIsTheDrive(cli({"status", "--json"}).out);
    expectSound();
}

TEST_F(ConcurrentSessions, FormatStartedDuringASetupFormatsTheNewAreas) {
    const auto [setup, format] =
        overlap({"setup", "--protected", "48M", "--yes", "--json"}, {"format", "--yes", "--json"});
    EXPECT_EQ(setup.code, 0) << setup.err;
    EXPECT_EQ(field(setup.out, "result"), "\"done\"");
    EXPECT_EQ(format.code, 0) << format.err;
    EXPECT_EQ(field(format.out, "result"), "\"done\"");
    EXPECT_EQ(state().protectedArea.size, 48u * kSectorsPerMb);
    expectReportIsTheDrive(cli({"status", "--json"}).out);
    expectSound();
}

TEST_F(ConcurrentSessions, ADriveKeptForTheWholeWaitEndsTheRunAsInUse) {
    const int other = ::open(emu::statePath(image("drive1")).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);  // another program's session that does not end

    const CliResult listed = cli({"--wait", "2", "status"});
    EXPECT_EQ(listed.code, 6);
    EXPECT_TRUE(contains(listed.out, "Dravik Quenvault: " + kWaitNotice)) << listed.out;
    EXPECT_TRUE(contains(listed.err, "Please try again when it has finished.")) << listed.err;
    const CliResult named = cli({"--wait", "0", "--drive", "drive1", "lock", "--yes"});
    EXPECT_EQ(named.code, 6);
    EXPECT_FALSE(contains(named.out, kWaitNotice));

    ::close(other);
    EXPECT_EQ(cli({"--wait", "0", "status"}).code, 0);
}

}  // namespace
}  // namespace qv::cli::testing
