// setup, format and passwd on emulated drives: sizes, progress lines,
// confirmations, the password rules, a drive in use, and the program file.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "emulator/Cli.h"
#include "emulator/ImageDrive.h"
#include "tests/cli/CliRunner.h"

namespace qv::cli::testing {
namespace {

using WorkflowEndToEnd = CliEndToEnd;

// Collects the percentages from a run's output in the order they were printed. Lines that do not
// begin with one of the two step names or do not end in a percent sign are passed over, so an
// output without progress gives an empty list.
std::vector<int> progressPercents(const std::string& out) {
    std::vector<int> percents;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // "Dividing... 17%" or "Formatting... 17%"
        const std::size_t dots = line.find("... ");
        if ((line.starts_with("Dividing... ") || line.starts_with("Formatting... ")) && line.ends_with("%")) {
            // In "Dividing... 17%" the dots are found at 8, and 8 + 4 = 12 is where the number
            // begins; stoi reads 17 and stops at the percent sign.
            percents.push_back(std::stoi(line.substr(dots + 4)));
        }
    }
    return percents;
}

TEST_F(WorkflowEndToEnd, SetupPrintsTheSizesThenOneLinePerStep) {
    plug("drive1", "8G");
    const CliResult r = cli({"setup", "--protected", "2G", "--yes"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // 2G cannot be had exactly: the drive divides in steps, and the run says so before it asks.
    const std::size_t nearest = r.out.find("Protected Area: 2G asked (2048 MB); the nearest split gives 2044 MB.");
    // The two areas together make up the drive's 8188 MB: 2044 + 6144. Asking for 2048 would leave
    // 6140 for the Free Area, which the drive cannot give.
    const std::size_t sizes = r.out.find("Protected Area: 2044 MB, Free Area: 6144 MB");
    const std::size_t question = r.out.find("Everything on it and its password will be erased. Continue?");
    ASSERT_NE(nearest, std::string::npos) << r.out;
    ASSERT_NE(sizes, std::string::npos) << r.out;
    // The user must learn of the changed size first, then see the final split, and only then be
    // asked to agree to the erasing.
    EXPECT_LT(nearest, sizes);
    EXPECT_LT(sizes, question);
    const std::vector<int> percents = progressPercents(r.out);
    // The count is asserted because back() below needs a list that is not empty.
    ASSERT_GE(percents.size(), 3u) << r.out;
    // Equal neighbours are allowed, but progress may never go backwards.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
    EXPECT_NE(r.out.find("Setup complete."), std::string::npos);

    // A second run reads the drive again, so this checks the division itself and not just what
    // setup printed.
    const CliResult status = cli({"status", "--json"});
    EXPECT_EQ(field(status.out, "protected_mb"), "2044");
    EXPECT_EQ(field(status.out, "free_mb"), "6144");
    EXPECT_EQ(field(status.out, "password"), "\"not set\"");

    // Setup also works on a drive that is already divided. The size is given for the other area
    // this time: 7G is 7168 MB and can be had exactly.
    const CliResult byFree = cli({"setup", "--free", "7G", "--yes", "--json"});
    ASSERT_EQ(byFree.code, 0) << byFree.err;
    EXPECT_EQ(field(byFree.out, "free_mb"), "7168");
    EXPECT_EQ(field(byFree.out, "asked_area"), "\"free\"");
    EXPECT_EQ(field(byFree.out, "asked_mb"), "7168");
    EXPECT_EQ(field(byFree.out, "result"), "\"done\"");
    EXPECT_EQ(byFree.err.find("asked"), std::string::npos) << "a size given exactly needs no word: " << byFree.err;
    EXPECT_EQ(field(cli({"status", "--json"}).out, "free_mb"), "7168");

    // With --json the note and the question go to standard error, the sizes into the object.
    const CliResult small = cli({"setup", "--protected", "100M", "--yes", "--json"});
    ASSERT_EQ(small.code, 0) << small.err;
    EXPECT_EQ(field(small.out, "asked_area"), "\"protected\"");
    EXPECT_EQ(field(small.out, "asked_mb"), "100");
    // 92 MB is 8 below the 100 asked; the object holds both numbers, so a caller can see the
    // difference without reading the note.
    EXPECT_EQ(field(small.out, "protected_mb"), "92");
    const std::size_t told = small.err.find("Protected Area: 100M asked (100 MB); the nearest split gives 92 MB.");
    ASSERT_NE(told, std::string::npos) << small.err;
    EXPECT_LT(told, small.err.find("Continue?"));
    // The last split has replaced the earlier ones on the drive.
    EXPECT_EQ(field(cli({"status", "--json"}).out, "protected_mb"), "92");
}

TEST_F(WorkflowEndToEnd, WithTwoDrivesErasingNeedsTheDriveNamedAndTheQuestionNamesIt) {
    plug("drive1", "1G");
    plug("drive2", "512M");
    // Both commands carry --yes, which answers the question about erasing but does not choose a
    // drive.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"setup", "--protected", "256M", "--yes"},
                                                 std::vector<std::string>{"format", "--yes"}}) {
        SCOPED_TRACE(args.front());
        const CliResult r = cli(args);
        EXPECT_EQ(r.code, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("2 drives are plugged in"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--drive"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Continue?"), std::string::npos) << "nothing asked, nothing written";
    }
    // The refused setup would have made a Protected Area, so 0 shows that drive1 was left alone.
    EXPECT_EQ(field(cli({"status", "--json", "--drive", "drive1"}).out, "protected_mb"), "0");

    const CliResult named = cli({"setup", "--protected", "256M", "--yes", "--drive", "drive2"});
    ASSERT_EQ(named.code, 0) << named.out << named.err;
    const std::size_t question = named.out.find("Everything on it and its password will be erased. Continue?");
    ASSERT_NE(question, std::string::npos) << named.out;
    // Begins after the line break that precedes the question. If there is none, rfind gives npos,
    // and npos + 1 wraps to 0, the start of the output.
    const std::string line = named.out.substr(named.out.rfind('\n', question) + 1, question);
    EXPECT_NE(line.find("drive2"), std::string::npos) << line;
    // drive2 was made with 512M and shows as 508 MB, which tells it from drive1 with 1020 MB.
    EXPECT_NE(line.find("508 MB"), std::string::npos) << "the capacity: " << line;
    // Checked again now that a setup has really run, to show that it went to the named drive and
    // not to the first one.
    EXPECT_EQ(field(cli({"status", "--json", "--drive", "drive1"}).out, "protected_mb"), "0");
}

TEST_F(WorkflowEndToEnd, InterruptedSetupFinishesItsWritesThenExitsWithItsOwnCode) {
    plug("drive1", "8G");
    // Runs in the background with its output going to a file, so the test can watch it and send a
    // signal while it works.
    const RunningCli run = startCli({"setup", "--protected", "2G", "--yes"}, "", "-setup");
    // Ctrl+C once the run writes (its progress shows).
    bool writing = false;
    // Looks up to 2000 times with 2 ms between looks, so it waits about 4 seconds or a little
    // more. It stops early when progress shows or when the run has ended.
    for (int i = 0; i < 2000 && !writing && !exited(run); ++i) {
        // The file is opened anew in each round, so the whole output written so far is read from
        // the start.
        std::ifstream out(run.out);
        // Without the extra parentheses around the first argument, this line would declare a
        // function and not a string.
        const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
        writing = text.find('%') != std::string::npos;
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Stops the test before the signal is sent; a run that was not yet writing, or had already
    // ended, would say nothing about an interruption during the writes.
    ASSERT_TRUE(writing) << "the run ended before it could be interrupted";
    ::kill(run.pid, SIGINT);
    const CliResult r = waitCli(run);
    // Code 10 reports the interruption even though the setup was carried through and says so
    // below.
    EXPECT_EQ(r.code, 10) << r.out << r.err;
    EXPECT_NE(r.err.find("interrupted; the drive is being left in a consistent state"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Setup complete."), std::string::npos) << "the run went on to its end: " << r.out;
    const CliResult status = cli({"status", "--json"});
    // Finished writes leave the area table and the drive's units in agreement, so no new setup is
    // called for.
    EXPECT_EQ(field(status.out, "needs_setup"), "false") << status.out;
    EXPECT_EQ(field(status.out, "protected_mb"), "2044");
}

TEST_F(WorkflowEndToEnd, UnconfirmedOrUnreadableSetupChangesNothing) {
    plug("drive1");
    // Code 7 is a missing confirmation, code 2 an unusable command. The last two rows carry --yes,
    // so they fail on the size alone: one cannot be read and one is not given.
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"setup", "--protected", "512M"}, 7},  // no --yes and no terminal to ask
        {{"setup", "--protected", "lots", "--yes"}, 2},
        {{"setup", "--yes"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(cli(c.args).code, c.code);
        // Checked after every row, because the first one names a valid size that would show here
        // as a Protected Area if it had been carried out.
        EXPECT_EQ(field(cli({"status", "--json"}).out, "protected_mb"), "0");
    }
}

TEST_F(WorkflowEndToEnd, SizesTheDriveCannotTakeAreRefusedWithThoseItCan) {
    plug("drive1");  // 1 GiB: 1020 MB of user space
    // An area that exists needs at least 32 MB, which leaves at most 1020 - 32 = 988 MB for the
    // other. So 1000M is refused, as it would leave only 20 MB. The Protected Area may be 0 but
    // the Free Area may not.
    struct Case {
        std::vector<std::string> args;
        std::string refusal;
    } cases[] = {
        {{"setup", "--protected", "1M", "--yes"},
         "the Protected Area cannot be 1M on this drive; it can be 0 MB, or 32 MB to 988 MB"},
        {{"setup", "--protected", "1000M", "--yes"}, "the Protected Area cannot be 1000M"},
        {{"setup", "--protected", "2G", "--yes"}, "the Protected Area cannot be 2G"},
        {{"setup", "--free", "0", "--yes"},
         "the Free Area cannot be 0 on this drive; it can be 32 MB to 988 MB, or 1020 MB"},
        {{"setup", "--free", "16M", "--yes"}, "the Free Area cannot be 16M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
        // The size is judged before the question, so nobody is asked to agree to a setup that
        // cannot be done.
        EXPECT_EQ(r.out.find("Continue?"), std::string::npos) << "nothing is asked";
    }
    // Makes a Protected Area first; otherwise the 0 at the end would also be true of a drive that
    // nothing had happened to.
    ASSERT_EQ(cli({"setup", "--protected", "512M", "--yes"}).code, 0);
    // "0" is a size: the whole drive becomes the Free Area.
    const CliResult none = cli({"setup", "--protected", "0", "--yes", "--json"});
    ASSERT_EQ(none.code, 0) << none.err;
    EXPECT_EQ(field(none.out, "protected_mb"), "0");
    EXPECT_EQ(field(none.out, "free_mb"), "1020");
    EXPECT_EQ(field(cli({"status", "--json"}).out, "protected_mb"), "0");
}

TEST_F(WorkflowEndToEnd, PasswordRulesOfTheChangePasswordPage) {
    plug("drive1");
    ASSERT_EQ(cli({"setup", "--protected", "512M", "--yes"}).code, 0);
    struct Case {
        std::string password;
        std::string hint;
        int code;
        const char* message;
    } cases[] = {
        {"abcdefghijklmnopqrstuv", "h", 2, "a password holds at most 21 characters"},
        {"caf\xc3\xa9", "h", 2, "only the printable ASCII characters"},
        {"tab\there", "h", 2, "only the printable ASCII characters"},
        {"", "h", 2, "the new password may not be empty"},
        {"Secret1", "", 2, "the password hint may not be empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password + "/" + c.hint);
        // The minus sign makes the command read the password from standard input, where the line
        // break ends it. These runs carry no --yes, so code 2 and not 7 shows that the rules are
        // checked before a confirmation is asked for.
        const CliResult r = cli({"passwd", "--new-password-file", "-", "--hint", c.hint}, c.password + "\n");
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
        // A refused password must leave the drive without one, so the next row starts from the
        // same state.
        EXPECT_EQ(field(cli({"status", "--json"}).out, "password"), "\"not set\"");
    }
    // 21 characters is the most a password may have; a long hint is cut after asking.
    const CliResult longest =
        cli({"passwd", "--new-password-file", "-", "--hint", "abcdefghijklmnopqrstuvwxyz", "--yes"},
            "abcdefghijklmnopqrstu\n");
    EXPECT_EQ(longest.code, 0) << longest.out << longest.err;
    // The 26 letters of the hint are cut to the first 21, a to u, and it is the cut form that the
    // drive holds.
    EXPECT_EQ(cli({"hint"}).out, "Password Hint: abcdefghijklmnopqrstu\n");
}

TEST_F(WorkflowEndToEnd, ChangeModeNeedsTheCurrentPassword) {
    plug("drive1");
    prepare("drive1", "Secret1");
    // Standard input is taken by the current password, so the new one comes from a file.
    const std::string fresh = file("new.txt", "Fresh22\n");
    const CliResult wrong =
        cli({"passwd", "--password-file", "-", "--new-password-file", fresh, "--hint", "h2"}, "secret1\n");
    // The two passwords differ only in the case of the first letter, so case counts. Code 4 stands
    // for a wrong password.
    EXPECT_EQ(wrong.code, 4) << wrong.out << wrong.err;
    const CliResult right =
        cli({"passwd", "--password-file", "-", "--new-password-file", fresh, "--hint", "h2"}, "Secret1\n");
    // No --yes is given and there is no terminal, yet the run succeeds: with the current password
    // known, the change needs no confirmation.
    EXPECT_EQ(right.code, 0) << right.out << right.err;
    EXPECT_NE(right.out.find("Password changed."), std::string::npos);

    // The drive has to be closed first, so that the unlocks below really depend on the password.
    ASSERT_EQ(cli({"lock", "--yes"}).code, 0);
    EXPECT_EQ(cli({"unlock", "--password-file", "-"}, "Secret1\n").code, 4);
    EXPECT_EQ(cli({"unlock", "--password-file", "-"}, "Fresh22\n").code, 0);
    // The hint was replaced together with the password.
    EXPECT_EQ(cli({"hint"}).out, "Password Hint: h2\n");
}

TEST_F(WorkflowEndToEnd, FormatPutsTheProgramFileOnTheFreeArea) {
    plug("drive1");
    // Gives the drive both a Protected Area and a Free Area, so the format has two areas to
    // report.
    prepare("drive1", "Secret1");
    const CliResult r = cli({"format", "--yes"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Format complete: the Protected Area and the Free Area were formatted."), std::string::npos)
        << r.out;
    EXPECT_EQ(progressPercents(r.out).back(), 100);

    std::ostringstream area;
    std::ostringstream err;
    ASSERT_EQ(emu::runCli({"area", image("drive1"), "free"}, config_, area, err), 0);
    // The answer begins with the area's offset in the image, followed by a space, so the text up
    // to that space is the offset.
    const std::string offset = area.str().substr(0, area.str().find(' '));
    // mdir reads the file system that begins at the offset after the two @ signs, so the image can
    // be listed without mounting it. The single quotes keep the path and the offset together as
    // one argument for the shell.
    const std::string command =
        "MTOOLS_SKIP_CHECK=1 mdir -b -i '" + image("drive1") + "@@" + offset + "' :: 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) listing += buffer;
    ::pclose(pipe);
    // The listing comes from a separate tool, so the file is seen as other software would find it
    // on the Free Area.
    EXPECT_NE(listing.find("Dravik Quenvault.exe"), std::string::npos) << listing;
}

TEST_F(WorkflowEndToEnd, ALinuxProgramIsNeverPlacedAndTheRunsSaySo) {
    // Has to be set before the runs below, which take the program file from here.
    programFile_ = QV_CLI_PROGRAM;  // this Linux program, offered under the .exe name
    plug("drive1");
    const CliResult setup = cli({"setup", "--protected", "256M", "--yes"});
    // A program file that is not placed is no failure: the drive is set up, the code is 0, and
    // only standard error tells of it.
    ASSERT_EQ(setup.code, 0) << setup.out << setup.err;
    // Advice to double-click the program would be wrong on a drive that does not hold it.
    EXPECT_EQ(setup.out.find("double-click"), std::string::npos) << setup.out;
    EXPECT_NE(setup.err.find("\"Dravik Quenvault.exe\" was not placed on the Free Area."), std::string::npos)
        << setup.err;
    const CliResult format = cli({"format", "--yes"});
    ASSERT_EQ(format.code, 0) << format.out << format.err;
    EXPECT_NE(format.err.find("was not placed on the Free Area."), std::string::npos) << format.err;

    std::ostringstream area;
    std::ostringstream err;
    ASSERT_EQ(emu::runCli({"area", image("drive1"), "free"}, config_, area, err), 0);
    const std::string offset = area.str().substr(0, area.str().find(' '));
    FILE* pipe = ::popen(("MTOOLS_SKIP_CHECK=1 mdir -b -i '" + image("drive1") + "@@" + offset + "' ::").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) listing += buffer;
    // The check below is for an absent name, and an empty listing from a failed mdir would pass it
    // too. That is why the exit status is tested here.
    EXPECT_EQ(::pclose(pipe), 0) << "mdir must run";
    EXPECT_EQ(listing.find("Dravik Quenvault.exe"), std::string::npos) << listing;
}

TEST_F(WorkflowEndToEnd, DriveInUseIsNotFormatted) {
    plug("drive1");
    // Only the Free Area is marked as in use, and that alone stops the format.
    emu({"in-use", image("drive1"), "free", "on"});
    const CliResult r = cli({"format", "--yes"});
    EXPECT_EQ(r.code, 6) << r.out << r.err;
    EXPECT_NE(r.err.find("an area of the emulated drive is in use"), std::string::npos) << r.err;
    // --json says which area stopped the run.
    const CliResult json = cli({"format", "--yes", "--json"});
    EXPECT_EQ(json.code, 6) << json.out << json.err;
    EXPECT_EQ(field(json.out, "result"), "\"failed\"") << json.out;
    // A script gets the reason from the object, next to the overall result, and need not read the
    // message.
    EXPECT_EQ(field(json.out, "free_area_format"), "\"in use\"") << json.out;
    EXPECT_EQ(field(json.out, "program_file_placed"), "false") << json.out;
    // Without --yes the missing confirmation, code 7, is reported ahead of the area in use, code
    // 6.
    EXPECT_EQ(cli({"format"}).code, 7);  // asked before anything is touched
}

// A setup stopped half-way leaves the area table naming another split than
// the drive's units (here the Free Area's unit is smaller than the table says). unlock and passwd refuse such a drive
// as format does (exit code 2, with the needs-setup failure as the error): the old password opens nothing and no
// password is stored. Once the table agrees again, the old password is still the one, and nothing was counted against
// it.
TEST_F(WorkflowEndToEnd, UnlockAndPasswdRefuseADriveThatNeedsSetup) {
    plug("drive1");
    prepare("drive1", "Secret1");
    // Closes the drive while the table still agrees, so the lock state is 0 when the refusals
    // start and a change would show.
    ASSERT_EQ(cli({"lock", "--yes"}).code, 0);
    // The Free Area's unit one megabyte short of what the table gives, and back.
    const auto setTable = [&](bool disagree) {
        std::string error;
        auto drive = qv::emu::ImageDrive::open(image("drive1"), config_, &error);
        ASSERT_TRUE(drive) << error;
        drive->update([&](qv::emu::DriveState& s) {
            if (disagree) {
                s.freeArea.size -= 2048;
            } else {
                s.freeArea.size += 2048;
            }
        });
    };
    // Opens the image anew for each call, so it sees what the last command wrote and not an older
    // state.
    const auto lockState = [&] {
        std::string error;
        return qv::emu::ImageDrive::open(image("drive1"), config_, &error)->snapshot().value().lockState;
    };
    setTable(true);
    // Asserted because the refusals below mean nothing unless the drive really counts as needing
    // setup.
    ASSERT_EQ(field(cli({"status", "--json"}).out, "needs_setup"), "true");

    const std::string fresh = file("new.txt", "Fresh22\n");
    const std::vector<std::vector<std::string>> commands{
        {"unlock", "--password-file", "-"},
        {"passwd", "--password-file", "-", "--new-password-file", fresh, "--hint", "h2"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args.front());
        // The password given is the right one, so code 2 can only come from the mismatch; a wrong
        // password would give 4.
        const CliResult r = cli(args, "Secret1\n");
        EXPECT_EQ(r.code, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("the area table does not match the emulated drive's areas"), std::string::npos) << r.err;
        // Told once, in the command line's own words: not as the window's message.
        EXPECT_EQ(r.err.find("do not match its area table"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Password changed"), std::string::npos) << r.out;
        // The right password was given and the drive is still closed, so it was not opened on the
        // way to the refusal.
        EXPECT_EQ(lockState(), 0);
        // A copy, as the row itself is constant. The command runs a second time with --json, which
        // makes four refused runs in all.
        std::vector<std::string> json = args;
        json.push_back("--json");
        EXPECT_EQ(field(cli(json, "Secret1\n").out, "kind"), "\"usage\"");
    }

    setTable(false);
    // The four refused runs above came before these. Two wrong passwords are tried first, and the
    // old one must still open the drive after them.
    EXPECT_EQ(cli({"unlock", "--password-file", "-"}, "nope\n").code, 4);
    EXPECT_EQ(cli({"unlock", "--password-file", "-"}, "Fresh22\n").code, 4) << "no new password was stored";
    EXPECT_EQ(cli({"unlock", "--password-file", "-"}, "Secret1\n").code, 0) << "the refusals counted no attempt";
}

}  // namespace
}  // namespace qv::cli::testing
