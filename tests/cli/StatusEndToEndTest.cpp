// list, status, hint and language on emulated drives: output, --json fields,
// drive selection and exit codes.
#include <nlohmann/json.hpp>

#include "emulator/ImageDrive.h"
#include "tests/cli/CliRunner.h"

namespace qv::cli::testing {
namespace {

using StatusEndToEnd = CliEndToEnd;

TEST_F(StatusEndToEnd, FreshDriveStatusAndItsJsonFields) {
    plug("drive1", "8G");
    const CliResult text = cli({"status"});
    ASSERT_EQ(text.code, 0) << text.err;
    // 8G is 8192 MB, and the drive offers 4 MB less than its nominal size; 1G likewise shows as
    // 1020 and 2G as 2044 in the tests below.
    EXPECT_NE(text.out.find("Device Capacity in total: 8188 MB"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Password Status : Not Set"), std::string::npos);
    EXPECT_NE(text.out.find("Protected Area Status : N/A"), std::string::npos);

    const CliResult json = cli({"status", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    // field gives the value as it is written in the JSON, so strings are compared with their
    // quotes and numbers without.
    EXPECT_EQ(field(json.out, "label"), "\"Disk (drive1) (Unknow)\"");
    EXPECT_EQ(field(json.out, "drive_names"), "[\"drive1\"]");
    EXPECT_EQ(field(json.out, "capacity_mb"), "8188");
    EXPECT_EQ(field(json.out, "protected_mb"), "0");
    EXPECT_EQ(field(json.out, "free_mb"), "8188");
    EXPECT_EQ(field(json.out, "password"), "\"not set\"");
    EXPECT_EQ(field(json.out, "protected_area"), "\"n/a\"");
    // A run that succeeds with --json leaves standard error empty, so a caller can take text there
    // as a sign of trouble.
    EXPECT_TRUE(json.err.empty()) << json.err;
}

TEST_F(StatusEndToEnd, ADriveThatDoesNotAnswerIsListedWithWhatIsUnknown) {
    plug("drive1");
    // The fault is set on the image that plug made, so plug has to come first. It fails only the
    // reading of the capacity, and the drive is still found and listed.
    emu({"fault", image("drive1"), "--fail-op", "read-capacity"});
    const CliResult list = cli({"list", "--json"});
    EXPECT_EQ(list.code, 1) << list.err;
    // Unknown sizes are null and not 0, because 0 is a real answer: a fresh drive has protected_mb
    // 0. The object is still printed in full although the run ends with code 1.
    EXPECT_EQ(field(list.out, "capacity_mb"), "null") << list.out;
    EXPECT_EQ(field(list.out, "protected_mb"), "null");
    EXPECT_EQ(field(list.out, "password"), "\"unknown\"");
    EXPECT_EQ(field(list.out, "protected_area"), "\"unknown\"");
    EXPECT_NE(list.err.find("the emulated drive does not answer; unplug it and plug it in again"), std::string::npos)
        << list.err;
    EXPECT_EQ(cli({"status"}).code, 1);
}

TEST_F(StatusEndToEnd, NoDriveIsItsOwnExitCode) {
    // An ordinary stick of another maker: it fails the inquiry and carries other USB identifiers.
    emu({"create", image("usbstick"), "--size", "64M", "--kind", "foreign", "--usb-vendor", "0781"});
    // None of these runs names a drive, and unlock is given no password either, yet the missing
    // drive is what gets reported: code 3 comes before complaints about other arguments.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"status"}, {"unlock"}, {"lock"}, {"format", "--yes"}, {"lock-all"}}) {
        SCOPED_TRACE(args.front());
        const CliResult r = cli(args);
        EXPECT_EQ(r.code, 3);
        EXPECT_NE(r.err.find("no supported drive"), std::string::npos) << r.err;
    }
    const CliResult list = cli({"list", "--json"});
    EXPECT_EQ(list.code, 3);
    // The whole output is compared, newline included. The drives array stays present though empty,
    // and the code inside the error object equals the exit code.
    EXPECT_EQ(list.out,
              "{\"drives\":[],\"error\":{\"code\":3,\"kind\":\"no_drive\",\"message\":\"no supported drive is "
              "plugged in\"}}\n");
}

TEST_F(StatusEndToEnd, DriveChosenByLabelOrUnitName) {
    plug("alpha", "1G");
    plug("beta", "2G");
    const CliResult list = cli({"list", "--json"});
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("\"label\":\"Disk (alpha) (Unknow)\""), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\"label\":\"Disk (beta) (Unknow)\""), std::string::npos);

    // The selection is what stands before the command, and the code is 0 for a match or 3 for a
    // drive that is not there. "Disk (Unknow)" is refused because it lacks the part in the label
    // that tells the drives apart.
    struct Case {
        std::vector<std::string> selection;
        int code;
        // The capacity shows which drive answered, since the two sizes differ: 1020 is alpha and
        // 2044 is beta.
        std::string capacity;
    } cases[] = {
        {{}, 0, "1020"},  // every drive, the first one's fields first as with one drive
        {{"--drive", "alpha"}, 0, "1020"},
        {{"--drive", "beta"}, 0, "2044"},
        {{"--drive", "Disk (beta) (Unknow)"}, 0, "2044"},
        {{"--drive", "Disk (beta)"}, 0, "2044"},                 // the label's lasting part
        {{"--drive", "Disk (beta) (beta.secured)"}, 0, "2044"},  // as it will read after a setup
        {{"--drive", "emu:beta.img"}, 0, "2044"},
        {{"--drive", "emu:gamma.img"}, 3, ""},
        {{"--drive", "Disk (Unknow)"}, 3, ""},
        {{"--drive", ""}, 3, ""},
        {{"--drive", "gamma"}, 3, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.selection;
        // The command goes after the selection, which gives for example --drive beta status
        // --json.
        args.insert(args.end(), {"status", "--json"});
        // back() may not be called on an empty vector, so the row without a selection needs a name
        // of its own in the trace.
        SCOPED_TRACE(c.selection.empty() ? "default" : c.selection.back());
        const CliResult r = cli(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        // A refused selection has no drive whose capacity could be compared.
        if (c.code == 0) {
            EXPECT_EQ(field(r.out, "capacity_mb"), c.capacity);
        }
    }
}

// With two drives, a command that opens or changes one needs --drive; the
// refusal names both by label and id. The id list --json gives names the
// drive before and after a setup gives it its Protected Area unit (which
// changes its label), and so does the label it had before.
TEST_F(StatusEndToEnd, WithTwoDrivesADriveIsNamedByTheIdThatLasts) {
    plug("alpha", "1G");
    plug("beta", "2G");
    const CliResult list = cli({"list", "--json"});
    ASSERT_EQ(list.code, 0) << list.err;
    // This is a copy and not a reference: the parsed object is a temporary that is gone at the end
    // of the statement.
    const nlohmann::json drives = nlohmann::json::parse(list.out)["drives"];
    // The size is asserted first because the next lines index into the array.
    ASSERT_EQ(drives.size(), 2u) << list.out;
    const std::string alphaId = drives[0]["id"];
    const std::string betaId = drives[1]["id"];
    EXPECT_EQ(alphaId, "emu:alpha.img");
    EXPECT_EQ(betaId, "emu:beta.img");

    const std::string password = file("pw.txt", "Secret1\n");
    // Each command brings its other arguments, such as a password file, a size or --yes, so that
    // code 2 comes from the undecided drive. Even hint, which changes nothing, has to be told
    // which drive is meant.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"unlock", "--password-file", password},
                                               {"lock", "--yes"},
                                               {"passwd", "--new-password-file", password, "--hint", "h", "--yes"},
                                               {"hint"},
                                               {"setup", "--protected", "256M", "--yes"},
                                               {"format", "--yes"}}) {
        SCOPED_TRACE(args.front());
        const CliResult r = cli(args);
        EXPECT_EQ(r.code, 2) << r.out << r.err;
        for (const char* told : {"Disk (alpha) (Unknow)", "Disk (beta) (Unknow)", "--drive emu:alpha.img",
                                 "--drive emu:beta.img", "2 drives are plugged in"}) {
            EXPECT_NE(r.err.find(told), std::string::npos) << told << " in " << r.err;
        }
        // The refusal goes to standard error alone, so a script that reads standard output does
        // not mistake it for a result.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // With --json the refusal also carries the drives, so a caller can take an id from this answer
    // and repeat the command with --drive.
    const CliResult refusedJson = cli({"unlock", "--json", "--password-file", password});
    EXPECT_EQ(refusedJson.code, 2);
    const nlohmann::json refused = nlohmann::json::parse(refusedJson.out);
    EXPECT_EQ(refused["drives"][1]["id"], betaId) << refusedJson.out;
    EXPECT_EQ(refused["error"]["kind"], "usage");

    const CliResult before = cli({"--drive", betaId, "status", "--json"});
    ASSERT_EQ(before.code, 0) << before.err;
    EXPECT_EQ(field(before.out, "label"), "\"Disk (beta) (Unknow)\"");
    // The order matters from here on: setup creates the Protected Area, passwd gives it a
    // password, and lock closes it, so that the unlock below has something to open. The same id is
    // used throughout although the label changes on the way.
    const CliResult setup = cli({"--drive", betaId, "setup", "--protected", "256M", "--yes"});
    ASSERT_EQ(setup.code, 0) << setup.out << setup.err;
    const CliResult passwd =
        cli({"--drive", betaId, "passwd", "--new-password-file", password, "--hint", "h", "--yes"});
    ASSERT_EQ(passwd.code, 0) << passwd.out << passwd.err;
    ASSERT_EQ(cli({"--drive", betaId, "lock", "--yes"}).code, 0);

    const CliResult unlocked = cli({"--drive", betaId, "unlock", "--password-file", password});
    EXPECT_EQ(unlocked.code, 0) << unlocked.out << unlocked.err;
    const CliResult after = cli({"--drive", betaId, "status", "--json"});
    EXPECT_EQ(field(after.out, "label"), "\"Disk (beta) (beta.secured)\"");
    EXPECT_EQ(field(after.out, "id"), "\"emu:beta.img\"");
    const CliResult byOldLabel = cli({"--drive", "Disk (beta) (Unknow)", "status", "--json"});
    EXPECT_EQ(byOldLabel.code, 0) << byOldLabel.err;
    EXPECT_EQ(field(byOldLabel.out, "id"), "\"emu:beta.img\"");

    // What the drives hold: beta divided and open, alpha as it was made.
    const auto stateOf = [this](const std::string& name) {
        auto drive = emu::ImageDrive::open(image(name), config_, nullptr);
        EXPECT_TRUE(drive);
        return drive ? drive->snapshot() : std::nullopt;
    };
    const std::optional<emu::DriveState> beta = stateOf("beta");
    const std::optional<emu::DriveState> alpha = stateOf("alpha");
    // Both must hold a state before they are dereferenced below.
    ASSERT_TRUE(beta && alpha);
    EXPECT_GT(beta->protectedArea.size, 0u);
    // A lock state of 0 is a closed drive, so another value shows that the unlock reached beta.
    EXPECT_NE(beta->lockState, 0);
    // Alpha still has no Protected Area: neither the refused setup nor the one addressed to beta
    // touched it.
    EXPECT_EQ(alpha->protectedArea.size, 0u);
}

// status without --drive shows every drive: a block each, and in JSON the
// first drive's fields as with one drive, all of them in "drives".
TEST_F(StatusEndToEnd, StatusWithoutDriveShowsThemAll) {
    plug("alpha", "1G");
    plug("beta", "2G");
    const CliResult text = cli({"status"});
    ASSERT_EQ(text.code, 0) << text.err;
    // Label and id are searched as one piece across the line break, so a block that showed one
    // drive's label above the other's id would not match.
    const std::size_t alpha = text.out.find("Disk (alpha) (Unknow)\n  Drive id: emu:alpha.img\n");
    const std::size_t beta = text.out.find("Disk (beta) (Unknow)\n  Drive id: emu:beta.img\n");
    ASSERT_NE(alpha, std::string::npos) << text.out;
    ASSERT_NE(beta, std::string::npos) << text.out;
    // The blocks follow the order in which the drives are listed, alpha first, as the array does
    // in JSON.
    EXPECT_LT(alpha, beta);
    EXPECT_NE(text.out.find("Device Capacity in total: 2044 MB"), std::string::npos) << text.out;

    const CliResult json = cli({"status", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    const nlohmann::json object = nlohmann::json::parse(json.out);
    EXPECT_EQ(object["label"], "Disk (alpha) (Unknow)");
    // Here the JSON is parsed, so the capacity is compared as a number and not as text.
    EXPECT_EQ(object["capacity_mb"], 1020);
    ASSERT_EQ(object["drives"].size(), 2u);
    EXPECT_EQ(object["drives"][1]["id"], "emu:beta.img");
    EXPECT_EQ(object["drives"][1]["capacity_mb"], 2044);
}

TEST_F(StatusEndToEnd, DriveThatDoesNotAnswerIsADeviceError) {
    plug("drive1");
    emu({"fault", image("drive1"), "--fail-op", "read-capacity"});
    const CliResult r = cli({"status"});
    // The drive is present but fails, which is code 1; code 3 is kept for finding no supported
    // drive.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("the emulated drive does not answer; unplug it and plug it in again"), std::string::npos)
        << r.err;
}

// The hint as text and as JSON. A hint holding terminal control sequences
// (set the title, clear the screen) is printed with the controls escaped.
TEST_F(StatusEndToEnd, HintOfAPreparedDrive) {
    struct Case {
        std::string hint;
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"blue door", "Password Hint: blue door\n", "\"blue door\""},
        {"\x1b]0;owned\x07\x1b[2J\xc2\x9b", "Password Hint: \\x1b]0;owned\\x07\\x1b[2J\\u009b\n",
         "\"\\u001b]0;owned\\u0007\\u001b[2J\\u009b\""},
    };
    int drive = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The drives stay plugged in from one case to the next, so each case gets a new name,
        // drive1 and then drive2, and the commands below must select it with --drive.
        const std::string name = "drive" + std::to_string(++drive);
        plug(name);
        prepare(name, "Secret1", c.hint);
        const CliResult text = cli({"--drive", name, "hint"});
        ASSERT_EQ(text.code, 0) << text.err;
        EXPECT_EQ(text.out, c.text);
        const CliResult json = cli({"--drive", name, "hint", "--json"});
        // field does not decode the value, so the escapes themselves are compared.
        EXPECT_EQ(field(json.out, "hint"), c.json);
    }
}

TEST_F(StatusEndToEnd, LanguageIsShownSwitchedAndKept) {
    plug("drive1");
    const CliResult before = cli({"language", "--json"});
    ASSERT_EQ(before.code, 0) << before.err;
    EXPECT_EQ(field(before.out, "language"), "\"0409\"");

    const CliResult switched = cli({"language", "0411"});
    ASSERT_EQ(switched.code, 0) << switched.err;
    // The star marks the language now in use.
    EXPECT_NE(switched.out.find("* 0411"), std::string::npos) << switched.out;
    // This is a separate run, so the answer shows that the choice was stored and did not end with
    // the run that made it.
    EXPECT_EQ(field(cli({"language", "--json"}).out, "language"), "\"0411\"");
    // The system's texts follow the language; the JSON values do not.
    const CliResult status = cli({"status", "--json"});
    EXPECT_EQ(field(status.out, "password"), "\"not set\"");
    // The English caption is gone from the text output, while the JSON value above keeps its fixed
    // wording for scripts.
    EXPECT_EQ(cli({"status"}).out.find("Password Status"), std::string::npos);

    // A value shaped like a path is refused as a usage error, and the language chosen before stays
    // in force.
    const CliResult bad = cli({"language", "../../etc"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(field(cli({"language", "--json"}).out, "language"), "\"0411\"");
}

}  // namespace
}  // namespace qv::cli::testing
