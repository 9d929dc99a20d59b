// unlock, lock and lock-all on emulated drives: the password attempts, the
// confirmation, and what each outcome exits with.
#include "tests/cli/CliRunner.h"

namespace qv::cli::testing {
namespace {

// Each test starts with one divided drive whose password is Secret1 and whose area is locked; a
// test that needs it open must unlock it first.
class LockEndToEnd : public CliEndToEnd {
protected:
    // The lock comes last because prepare leaves the area open. A failed ASSERT here keeps the
    // test body from running, so no test goes on from a wrong starting state.
    void SetUp() override {
        plug("drive1");
        prepare("drive1", "Secret1");
        const CliResult locked = cli({"lock", "--yes"});
        ASSERT_EQ(locked.code, 0) << locked.out << locked.err;
    }
    // Gives the raw JSON value, quotes included, which is why the tests compare with "\"locked\"".
    // Each call is a run of its own, so it reads the state the drive holds after the previous
    // command ended.
    std::string areaState() { return field(cli({"status", "--json"}).out, "protected_area"); }
};

TEST_F(LockEndToEnd, LockedDriveIsUnlockedByItsPasswordOnly) {
    EXPECT_EQ(areaState(), "\"locked\"");
    EXPECT_EQ(field(cli({"status", "--json"}).out, "password"), "\"set\"");

    // The input holds one line, so the run ends after this one refusal with exit code 4 and does
    // not reach the limit of three.
    const CliResult wrong = cli({"unlock", "--password-file", "-"}, "secret1\n");  // case counts
    EXPECT_EQ(wrong.code, 4);
    EXPECT_NE(wrong.err.find("quenvault-cli: wrong password"), std::string::npos) << wrong.err;  // an error
    EXPECT_EQ(wrong.out.find("wrong password"), std::string::npos) << wrong.out;
    EXPECT_EQ(areaState(), "\"locked\"");

    const CliResult right = cli({"unlock", "--password-file", file("pw.txt", "Secret1\n")});
    EXPECT_EQ(right.code, 0) << right.out << right.err;
    EXPECT_NE(right.out.find("Protected Area Status : Unlocked"), std::string::npos) << right.out;
    EXPECT_EQ(areaState(), "\"unlocked\"");

    // On an open area the password is not checked: a wrong one still exits with 0.
    const CliResult again = cli({"unlock", "--password-file", "-"}, "anything\n");
    EXPECT_EQ(again.code, 0);
    EXPECT_NE(again.out.find("open already"), std::string::npos) << again.out;
}

// Emulated drives are never mounted: unlock --mount opens the area as unlock
// does, warns that it is not mounted, and says why with -v; the JSON tells
// "mount_point" null, and status every area's mount point as null.
TEST_F(LockEndToEnd, UnlockMountOnAnEmulatedDriveOpensTheAreaUnmounted) {
    // With --json and -v together, the notes and the warning go to standard error, so standard
    // output stays one JSON object.
    const CliResult opened = cli({"unlock", "--mount", "--json", "-v", "--password-file", "-"}, "Secret1\n");
    EXPECT_EQ(opened.code, 0) << opened.err;
    EXPECT_EQ(field(opened.out, "protected_area"), "\"unlocked\"");
    EXPECT_EQ(field(opened.out, "mount_point"), "null") << opened.out;
    EXPECT_NE(opened.err.find("quenvault-cli: mounts: emulated drives: the program mounts nothing itself"),
              std::string::npos)
        << opened.err;
    EXPECT_NE(opened.err.find("warning: the Protected Area is open but not mounted"), std::string::npos) << opened.err;
    EXPECT_EQ(areaState(), "\"unlocked\"");

    const CliResult status = cli({"status", "--json"});
    EXPECT_EQ(field(status.out, "protected_mount_point"), "null") << status.out;
    EXPECT_EQ(field(status.out, "free_mount_point"), "null") << status.out;
    EXPECT_EQ(status.out.find("\"mount_point\""), std::string::npos) << status.out;  // unlock --mount's alone

    const CliResult locked = cli({"lock", "--yes"});
    EXPECT_EQ(locked.code, 0) << locked.err;
    EXPECT_EQ(locked.err.find("mounts:"), std::string::npos) << locked.err;  // nothing mounted: nothing asked
    EXPECT_EQ(areaState(), "\"locked\"");
}

// A password typed before the prompt shows (while the drive is read) is kept
// for the prompt, not thrown away.
TEST_F(LockEndToEnd, APasswordTypedAheadOnTheTerminalIsKept) {
    const CliResult r = cliOnTerminal({"unlock"}, "Secret1\n");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("Password: "), std::string::npos) << r.out;
    EXPECT_EQ(areaState(), "\"unlocked\"");
}

TEST_F(LockEndToEnd, EachLineIsOneAttemptAndTheThirdWrongOneEndsTheRun) {
    // The refusals column is lower than the wrong lines in the second case: "one" and "two" each
    // get a "wrong password" message, while "three" ends the run with "wrong 3 times" and exit
    // code 5. In the third case the input runs out after one wrong line, which gives 4.
    struct Case {
        const char* lines;
        int code;
        int refusals;  // "wrong password" messages
        const char* state;
    } cases[] = {
        {"one\ntwo\nSecret1\n", 0, 2, "\"unlocked\""},
        {"one\ntwo\nthree\nSecret1\n", 5, 2, "\"locked\""},  // the fourth line is never tried
        {"one\n", 4, 1, "\"locked\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const CliResult r = cli({"unlock", "--password-file", "-"}, c.lines);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        int refusals = 0;
        // Each search starts one character past the last match, so every message is counted once
        // and the loop ends when none is left.
        for (std::size_t at = r.err.find("wrong password"); at != std::string::npos;
             at = r.err.find("wrong password", at + 1)) {
            ++refusals;
        }
        EXPECT_EQ(refusals, c.refusals) << r.err;
        if (c.code == 5) {
            EXPECT_NE(r.err.find("wrong 3 times"), std::string::npos) << r.err;
        }
        EXPECT_EQ(areaState(), c.state);
        // No line typed may be echoed on either stream. This is a plain substring search, so a
        // message of unlock that contains "one", even inside a word such as "done", would fail the
        // test.
        for (const char* secret : {"one", "two", "three", "Secret1"}) {
            EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
            EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
        }
        // The first case leaves the area open, so it is locked again for the next one. The result
        // is not checked, since after the other cases it is locked already.
        cli({"lock", "--yes"});
        // The count outlives the run; plugged in again, the drive starts at zero.
        emu({"replug", image("drive1")});
    }
}

// Three ways to have no password: no source named, a file that does not exist, and an empty input.
// All exit with 2, a usage error, and not with 4, which would mean that a password was tried and
// refused.
TEST_F(LockEndToEnd, WithoutAPasswordSourceNothingIsTried) {
    const CliResult none = cli({"unlock"});  // no file and no terminal
    EXPECT_EQ(none.code, 2);
    EXPECT_NE(none.err.find("password"), std::string::npos) << none.err;
    // The suffix is added to the path of a file that was created, so the path itself names
    // nothing.
    const CliResult missing = cli({"unlock", "--password-file", file("x", "") + ".missing"});
    EXPECT_EQ(missing.code, 2);
    const CliResult empty = cli({"unlock", "--password-file", "-"}, "");
    EXPECT_EQ(empty.code, 2);
    EXPECT_EQ(areaState(), "\"locked\"");
}

TEST_F(LockEndToEnd, LockAsksFirstAndWithoutAnAnswerKeepsTheAreaOpen) {
    ASSERT_EQ(cli({"unlock", "--password-file", "-"}, "Secret1\n").code, 0);
    // There is neither --yes nor any input to answer the question, which counts as a cancel: exit
    // code 7 and the area left as it was.
    const CliResult unanswered = cli({"lock"});
    EXPECT_EQ(unanswered.code, 7);
    EXPECT_NE(unanswered.err.find("Lock the Protected Area of"), std::string::npos) << unanswered.err;
    EXPECT_EQ(areaState(), "\"unlocked\"");

    // The question is printed even when --yes answers it, but on standard error.
    const CliResult confirmed = cli({"lock", "--yes", "--json"});
    EXPECT_EQ(confirmed.code, 0) << confirmed.err;
    EXPECT_EQ(field(confirmed.out, "protected_area"), "\"locked\"");  // stdout holds only the JSON
    EXPECT_NE(confirmed.err.find("Lock the Protected Area of"), std::string::npos);

    const CliResult again = cli({"lock", "--yes"});
    EXPECT_EQ(again.code, 0);
    EXPECT_NE(again.out.find("locked already"), std::string::npos) << again.out;
}

// Both drives are open when lock-all runs: drive1 is unlocked here, and drive2 was prepared after
// the fixture's lock and so is still open. With two drives plugged, the single-drive commands name
// theirs with --drive. lock-all needs no --yes.
TEST_F(LockEndToEnd, LockAllClosesEveryListedDrive) {
    plug("drive2");
    prepare("drive2", "Other22");
    ASSERT_EQ(cli({"--drive", "drive1", "unlock", "--password-file", "-"}, "Secret1\n").code, 0);
    const CliResult r = cli({"lock-all", "--json"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(field(r.out, "drives"), "2");
    EXPECT_EQ(field(r.out, "refused"), "0");
    for (const char* drive : {"drive1", "drive2"}) {
        SCOPED_TRACE(drive);
        EXPECT_EQ(field(cli({"--drive", drive, "status", "--json"}).out, "protected_area"), "\"locked\"");
    }
}

// An undivided drive is counted in "drives" but not in "locked", and it does not make the run
// fail: 2 listed are 1 locked and 1 without an area.
TEST_F(LockEndToEnd, LockAllCountsADriveWithoutAProtectedAreaApart) {
    plug("drive2");  // never divided
    ASSERT_EQ(cli({"--drive", "drive1", "unlock", "--password-file", "-"}, "Secret1\n").code, 0);
    const CliResult json = cli({"lock-all", "--json"});
    EXPECT_EQ(json.code, 0) << json.err;
    EXPECT_EQ(field(json.out, "drives"), "2");
    EXPECT_EQ(field(json.out, "locked"), "1");
    EXPECT_EQ(field(json.out, "without_protected_area"), "1");
    // By this second run drive1 is locked already, and it still counts as the one locked.
    const CliResult text = cli({"lock-all"});
    EXPECT_NE(text.out.find("Locked the Protected Area of 1 of 2 listed drive(s); 1 has no Protected Area."),
              std::string::npos)
        << text.out;
}

// The message tells which source was empty: a file by its quoted path, "-" as standard input.
TEST_F(LockEndToEnd, AnEmptyPasswordFileIsNamed) {
    const std::string empty = file("empty.txt", "");
    const CliResult fromFile = cli({"unlock", "--password-file", empty});
    EXPECT_EQ(fromFile.code, 2);
    EXPECT_NE(fromFile.err.find("the password file \"" + empty + "\" holds no password"), std::string::npos)
        << fromFile.err;
    const CliResult fromInput = cli({"unlock", "--password-file", "-"}, "");
    EXPECT_NE(fromInput.err.find("standard input holds no password"), std::string::npos) << fromInput.err;
}

TEST_F(LockEndToEnd, CommandsThatDoNotApplyAreUsageErrors) {
    plug("plain");  // never divided
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--drive", "plain", "unlock", "--password-file", "-"},
             {"--drive", "plain", "lock", "--yes"},
             {"--drive", "plain", "passwd", "--new-password-file", "-", "--hint", "h"}}) {
        // The first two arguments select the drive, so the third is the command under test.
        SCOPED_TRACE(args[2]);
        // A password is supplied because a missing one also exits with 2. The check of the message
        // then shows that the undivided drive was the reason.
        const CliResult r = cli(args, "Secret1\n");
        EXPECT_EQ(r.code, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("no Protected Area"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace qv::cli::testing
