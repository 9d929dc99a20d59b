// What the command line reports when the drive fails or goes away under it:
// the exit code and the message of what happened, never a state the drive did
// not give (no Protected Area, no password, locked) nor advice to divide it anew.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "tests/cli/CliRunner.h"

namespace qv::cli::testing {
namespace {

class FaultReport : public CliEndToEnd {
protected:
    void SetUp() override {
        plug("drive1");
        prepare("drive1", "Secret1");  // divided, a password set, the area open
        passwordFile_ = file("pw.txt", "Secret1\n");
        newPasswordFile_ = file("new.txt", "Secret2\n");
    }
    void fault(const std::vector<std::string>& what) {
        std::vector<std::string> args{"fault", image("drive1")};
        args.insert(args.end(), what.begin(), what.end());
        emu(args);
    }
    void clearFaults() { emu({"fault", image("drive1"), "--clear"}); }
    std::string passwordFile_;
    std::string newPasswordFile_;
};

// A read the drive refused (the area table and the security slots, or the area
// state) is a device error for every command, with the message of one. (A
// refused slot read is retried for two seconds at each read: one command shows it.)
TEST_F(FaultReport, ARefusedReadIsADeviceErrorNeverAState) {
    const std::vector<std::string> lock{"lock", "--yes"};
    const std::vector<std::string> unlock{"unlock", "--password-file", passwordFile_};
    const std::vector<std::string> passwd{
        "passwd", "--password-file", passwordFile_, "--new-password-file", newPasswordFile_, "--hint", "h"};
    struct Case {
        const char* op;
        std::vector<std::string> command;
    };
    const Case cases[] = {
        {"read-sectors", lock}, {"query-area-state", lock}, {"query-area-state", unlock}, {"query-area-state", passwd}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.command.front());
        fault({"--fail-op", c.op});
        const CliResult r = cli(c.command);
        clearFaults();
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("the emulated drive does not answer; unplug it and plug it in again"),
                  std::string::npos)
            << r.out << r.err;
        EXPECT_EQ(r.err.find("no Protected Area"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("locked already"), std::string::npos) << r.out;
    }
    for (const char* op : {"read-sectors", "query-area-state"}) {
        SCOPED_TRACE(std::string(op) + " list --json");
        fault({"--fail-op", op});
        const CliResult json = cli({"list", "--json"});
        clearFaults();
        EXPECT_EQ(json.code, 1);
        EXPECT_EQ(field(json.out, "password"), "\"unknown\"") << json.out;
        EXPECT_EQ(field(json.out, "protected_area"), "\"unknown\"") << json.out;
    }
    // Nothing changed on the drive: it is open as it was.
    EXPECT_EQ(field(cli({"status", "--json"}).out, "protected_area"), "\"unlocked\"");
}

// The drive is pulled out, or its volume lock fails otherwise, at the lock
// setup and format take: the drive gone or a device error, never "in use".
TEST_F(FaultReport, AFailedVolumeLockIsTheDriveGoneOrADeviceError) {
    struct Case {
        const char* name;
        std::vector<std::string> fault;
        std::vector<std::string> command;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"setup, pulled out",
         {"--vanish-at-op", "lock-volume", "1"},
         {"setup", "--protected", "256M", "--yes"},
         3,
         "the emulated drive went away"},
        {"setup, refused",
         {"--fail-op", "lock-volume"},
         {"setup", "--protected", "256M", "--yes"},
         1,
         "device error while trying to hold the volumes"},
        {"format, pulled out",
         {"--vanish-at-op", "lock-volume", "1"},
         {"format", "--yes"},
         3,
         "the emulated drive went away"},
        {"format, refused",
         {"--fail-op", "lock-volume"},
         {"format", "--yes"},
         1,
         "device error while trying to format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fault(c.fault);
        const CliResult r = cli(c.command);
        clearFaults();
        emu({"replug", image("drive1")});
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find("in use"), std::string::npos) << r.out << r.err;
    }
}

// A setup or format whose write the drive refuses: the JSON error names the
// step, the part being written, the command and the drive's answer, and the
// message on standard error says the same.
TEST_F(FaultReport, ARefusedWriteNamesItsCommandAndPartInTheJsonError) {
    struct Case {
        const char* name;
        const char* op;
        std::vector<std::string> command;
        const char* step;
        const char* area;
        const char* commandByte;
    };
    const Case cases[] = {
        {"setup, the area table",
         "write-sectors",
         {"setup", "--protected", "256M", "--yes", "--json"},
         "divide the drive",
         "the area table",
         "0xFC/0x"},
        {"format, the Protected Area",
         "write10",
         {"format", "--yes", "--json"},
         "format the Protected Area",
         "the Protected Area",
         "0x2A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fault({"--fail-op", c.op});
        const CliResult r = cli(c.command);
        clearFaults();
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        const nlohmann::json error = nlohmann::json::parse(r.out).at("error");
        EXPECT_EQ(error.at("kind"), "device_error") << r.out;
        EXPECT_EQ(error.at("step"), c.step) << r.out;
        EXPECT_EQ(error.at("area"), c.area) << r.out;
        EXPECT_EQ(error.at("command").get<std::string>().rfind(c.commandByte, 0), 0u) << r.out;
        EXPECT_EQ(error.at("system_error"), 5) << r.out;  // the emulator's refusal: EIO
        EXPECT_FALSE(error.at("answer").get<std::string>().empty()) << r.out;
        EXPECT_NE(r.err.find(std::string("writing ") + c.area), std::string::npos) << r.err;
    }
}

// The drive pulled out while passwd writes the new record: that run says the
// new password may be in force; the next runs, after a replug, tell a wrong
// password and the last attempt spent with the same caution, and the password
// in force still opens.
TEST_F(FaultReport, AnInterruptedSaveIsToldAtTheNextWrongPasswordOfAnotherRun) {
    const std::string wrongFile = file("wrong.txt", "Wrong99\n");
    fault({"--vanish-at-op", "write-sectors", "2"});  // the tagged record, then the slot
    const CliResult cut =
        cli({"passwd", "--password-file", passwordFile_, "--new-password-file", newPasswordFile_, "--hint", "h"});
    clearFaults();
    EXPECT_EQ(cut.code, 3) << cut.out << cut.err;
    EXPECT_NE(cut.err.find("the new password may be in force"), std::string::npos) << cut.err;
    emu({"replug", image("drive1")});

    const CliResult wrong = cli({"unlock", "--password-file", wrongFile});
    EXPECT_EQ(wrong.code, 4) << wrong.err;
    EXPECT_NE(wrong.err.find("the new password may be in force: try it first"), std::string::npos) << wrong.err;
    EXPECT_EQ(field(cli({"status", "--json"}).out, "protected_area"), "\"locked\"");
    // The third wrong password of the plugged drive ends the attempts, with the same caution.
    EXPECT_EQ(cli({"unlock", "--password-file", wrongFile}).code, 4);
    const CliResult third = cli({"unlock", "--password-file", wrongFile});
    EXPECT_EQ(third.code, 5) << third.err;
    EXPECT_NE(third.err.find("the new password may be in force: try it first"), std::string::npos) << third.err;
    emu({"replug", image("drive1")});

    EXPECT_EQ(cli({"unlock", "--password-file", passwordFile_}).code, 0);  // the slot's write never came
}

// The drive pulled out at a sector read of passwd right after the capacity was
// read (the selection's area table, the table read again before the save, and
// the save's read of the security slot): the drive went away, never a drive to divide anew.
TEST_F(FaultReport, APullOutAtATableReadIsTheDriveGoneNotASetupStoppedHalfWay) {
    namespace fs = std::filesystem;
    const fs::path kept = drives() / "kept";
    fs::create_directory(kept);
    for (const char* suffix : {"", ".state"})
        fs::copy_file(image("drive1") + suffix, kept / ("drive1.img" + std::string(suffix)));
    for (const int n : {1, 4, 5}) {
        SCOPED_TRACE("read-sectors " + std::to_string(n));
        for (const char* suffix : {"", ".state"}) {
            fs::copy_file(kept / ("drive1.img" + std::string(suffix)), image("drive1") + suffix,
                          fs::copy_options::overwrite_existing);
        }
        fault({"--vanish-at-op", "read-sectors", std::to_string(n)});
        const CliResult r =
            cli({"passwd", "--password-file", passwordFile_, "--new-password-file", newPasswordFile_, "--hint", "h"});
        clearFaults();
        emu({"replug", image("drive1")});
        EXPECT_TRUE(r.code == 1 || r.code == 3 || r.code == 0) << r.code << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find("setup"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(field(cli({"status", "--json"}).out, "needs_setup"), "false");
    }
}

// passwd saves the password, then the drive refuses to open the area: the
// save and the refusal are told apart, the status is the drive's own.
TEST_F(FaultReport, ASaveWhoseUnlockIsRefusedSaysSo) {
    ASSERT_EQ(cli({"lock", "--yes"}).code, 0);
    fault({"--fail-op", "set-area-state"});
    const CliResult r = cli(
        {"passwd", "--password-file", passwordFile_, "--new-password-file", newPasswordFile_, "--hint", "h", "--json"});
    clearFaults();
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("the new password is saved, but the drive did not open the Protected Area"), std::string::npos)
        << r.err;
    EXPECT_EQ(field(r.out, "protected_area"), "\"locked\"") << r.out;
    EXPECT_EQ(field(cli({"status", "--json"}).out, "protected_area"), "\"locked\"");
    EXPECT_EQ(cli({"unlock", "--password-file", newPasswordFile_}).code, 0) << "the new password was saved";
}

// One glitch of the very first command does not hide the drive; a slot write
// the drive accepts and loses is written again, and the password holds.
TEST_F(FaultReport, OneGlitchOrOneLostWriteIsOvercome) {
    fault({"--fail-nth", "1"});  // the vendor inquiry of the drive list
    const CliResult status = cli({"status"});
    EXPECT_EQ(status.code, 0) << status.err;

    // A drive that refuses every inquiry is not listed, but it is not "no drive" either.
    fault({"--fail-op", "vendor-inquiry"});
    const CliResult silent = cli({"status", "--json"});
    clearFaults();
    EXPECT_EQ(silent.code, 1) << silent.err;
    EXPECT_NE(silent.err.find("did not answer; unplug it and plug it in again"), std::string::npos) << silent.err;
    EXPECT_EQ(silent.err.find("no supported drive"), std::string::npos) << silent.err;

    // passwd writes the area table's tagged record, then the password slot.
    fault({"--drop-at-op", "write-sectors", "2"});
    const CliResult passwd =
        cli({"passwd", "--password-file", passwordFile_, "--new-password-file", newPasswordFile_, "--hint", "h"});
    clearFaults();
    EXPECT_EQ(passwd.code, 0) << passwd.out << passwd.err;
    ASSERT_EQ(cli({"lock", "--yes"}).code, 0);
    EXPECT_EQ(cli({"unlock", "--password-file", passwordFile_}).code, 4);
    EXPECT_EQ(cli({"unlock", "--password-file", newPasswordFile_}).code, 0);
}

}  // namespace
}  // namespace qv::cli::testing
