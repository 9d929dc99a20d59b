// What quenvault-cli prints where: one JSON object on every path with --json,
// errors on standard error, output that cannot be written, --version, -q, -v.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "TestPaths.h"
#include "tests/cli/CliRunner.h"

namespace qv::cli::testing {
namespace {

using OutputEndToEnd = CliEndToEnd;

// The whole of standard output as one JSON value (nlohmann refuses anything after it).
nlohmann::json parsedOutput(const CliResult& r) {
    try {
        return nlohmann::json::parse(r.out);
    } catch (const nlohmann::json::exception& e) {
        // Records the failure without ending the test. The null value returned next is no object,
        // so a caller that asserts is_object() stops there.
        ADD_FAILURE() << "not one JSON object: " << e.what() << "\n" << r.out;
        return {};
    }
}

// Runs a shell command line; returns the exit status and standard output.
std::pair<int, std::string> shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    // -1 is no exit status a program can return, so a shell that could not be started never
    // matches an expected code.
    if (pipe == nullptr) return {-1, {}};
    // Lines longer than the buffer arrive in pieces and are joined again by the appending. Reading
    // goes on to the end of the output, so the command is not cut off by a closed pipe.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    // Waits for the command and gives a wait status, not an exit code: it has to be unpacked, and
    // a command ended by a signal becomes -1.
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Runs each command line with --json and holds the object against the exit code and standard
// error. The drive stays without a Protected Area throughout, because the only complete setup
// command is cancelled for want of --yes; the "unlock" case relies on that.
TEST_F(OutputEndToEnd, JsonIsOneObjectOnEveryPathWithTheErrorBesideTheFields) {
    plug("drive1", "2G");
    struct Case {
        std::vector<std::string> args;
        int code;
        // nullptr marks a run that succeeds, whose object must then have no "error" member.
        const char* kind;
        const char* message;  // part of the error's message
        const char* field;    // a field the command's own object keeps beside the error
    } cases[] = {
        {{"staus"}, 2, "usage", "did you mean \"status\"?", nullptr},
        {{"setup"}, 2, "usage", "--protected", nullptr},
        {{"setup", "--protected", "-1G"}, 2, "usage", "negative", nullptr},
        {{"setup", "--protected", "2X"}, 2, "usage", "\"X\" is not a unit", nullptr},
        {{"--drive", "nope", "status"}, 3, "no_drive", "nope", nullptr},
        {{"unlock"}, 2, "usage", "no Protected Area", nullptr},
        {{"setup", "--protected", "1G"}, 7, "cancelled", "--yes answers OK", "result"},
        {{"status"}, 0, nullptr, nullptr, "password"},
    };
    for (const Case& c : cases) {
        // The option stands before the command, so it is already known when the command itself
        // turns out to be wrong, as with "staus".
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const CliResult r = cli(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        const nlohmann::json object = parsedOutput(r);
        ASSERT_TRUE(object.is_object()) << r.out;
        // Checked before the error, since a failing command can keep its own fields: the cancelled
        // setup has both "result" and "error" in one object.
        if (c.field != nullptr) {
            EXPECT_TRUE(object.contains(c.field)) << r.out;
        }
        if (c.kind == nullptr) {
            EXPECT_FALSE(object.contains("error")) << r.out;
            continue;
        }
        ASSERT_TRUE(object.contains("error")) << r.out;
        const nlohmann::json& error = object["error"];
        EXPECT_EQ(error["code"], c.code);
        EXPECT_EQ(error["kind"], c.kind);
        const std::string message = error["message"];
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // Searches for the whole message taken from the JSON, not just the expected part, so both
        // places must carry the same wording.
        EXPECT_NE(r.err.find(message), std::string::npos) << "the message is also on standard error: " << r.err;
    }
    // The table only proves that "result" is there; this second run checks its value.
    const nlohmann::json cancelled = parsedOutput(cli({"--json", "setup", "--protected", "1G"}));
    EXPECT_EQ(cancelled["result"], "cancelled");
}

// Without --json a failed run leaves standard output empty, so a script reading it never takes an
// error for a result.
TEST_F(OutputEndToEnd, ErrorsGoToStandardErrorWithTheProgramsPrefix) {
    plug("drive1");
    struct Case {
        std::vector<std::string> args;
        int code;
        // A part to be found anywhere in standard error. The line end in the "frobnicate" case
        // matters: it proves that no suggestion follows when no command is close enough, whereas
        // "staus" gets one.
        const char* err;
    } cases[] = {
        {{"staus"}, 2, "quenvault-cli: \"staus\" is not a command; did you mean \"status\"?"},
        {{"frobnicate"}, 2, "quenvault-cli: \"frobnicate\" is not a command\n"},
        {{"status", "--bogus"}, 2, "quenvault-cli: "},
        {{"--drive", "nope", "status"}, 3, "quenvault-cli: no listed drive is called \"nope\""},
        {{"setup", "--free", ""}, 2, "quenvault-cli: the size is empty"},
        {{"setup", "--free", "99999999999999999999T"}, 2, "is too large"},
        {{"-q", "-v", "status"}, 2, "exclude each other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST_F(OutputEndToEnd, OutputThatCannotBeWrittenFailsTheRun) {
    plug("drive1");
    // The folder is quoted for the shell, and the trailing space separates it from the arguments
    // appended in the loop.
    const std::string command = std::string(QV_CLI_PROGRAM) + " --emulator '" + drives().string() + "' ";
    for (const char* args : {"status", "--json status", "--version", "--help"}) {
        SCOPED_TRACE(args);
        // /dev/full can be opened but fails each write with "no space left". With buffered output
        // that may only show when the buffer is flushed, so the program has to check the stream
        // before it settles its exit code.
        const auto [code, out] = shell(command + args + " >/dev/full 2>/dev/null");
        EXPECT_EQ(code, 74);
    }
}

TEST_F(OutputEndToEnd, EveryCommandLineProgramTellsItsVersion) {
    for (const auto& [program, name] :
         {std::pair{QV_CLI_PROGRAM, "quenvault-cli"}, {QV_EMU_PROGRAM, "quenvault-emu"}}) {
        const auto [code, out] = shell(std::string(program) + " --version");
        EXPECT_EQ(code, 0);
        // Compared as a whole: name, one blank, version and a single line end, with nothing before
        // or after.
        EXPECT_EQ(out, std::string(name) + " " + QV_PROJECT_VERSION + "\n");
    }
}

// The bash completion script, run as bash runs it, offers what the program
// tells: commands, options, size units and the plugged-in drives' names.
TEST_F(OutputEndToEnd, BashCompletionOffersCommandsOptionsSizesAndDrives) {
    plug("drive1");
    if (::system("command -v bash >/dev/null 2>&1") != 0) GTEST_FAIL() << "bash is needed";
    // Writes a script that sources the completion file, fills in the variables bash would set,
    // calls the function and prints one reply per line. The program is word 0 of COMP_WORDS, so
    // current counts from 1 for the first of the given words.
    auto offered = [&](const std::string& words, int current) {
        const std::string script = file("complete.sh", "source '" QV_TEST_SOURCE_DIR
                                                       "/cli/completion/quenvault-cli.bash'\n"
                                                       "COMP_WORDS=('" QV_CLI_PROGRAM "' " +
                                                           words +
                                                           ")\n"
                                                           "COMP_CWORD=" +
                                                           std::to_string(current) +
                                                           "\n"
                                                           "_quenvault_cli\n"
                                                           "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
        return shell("bash '" + script + "'").second;
    };
    EXPECT_EQ(offered("'loc'", 1), "lock\nlock-all\n");
    EXPECT_EQ(offered("'lock' '--y'", 2), "--yes\n");
    // A number with a bare unit letter is completed to the spellings of that unit, the typed one
    // included.
    EXPECT_EQ(offered("'setup' '--protected' '2G'", 3), "2G\n2GiB\n2GB\n");
    // The empty last word is the one being completed: --emulator is word 1, the folder 2, status
    // 3, --drive 4 and the empty word 5. The folder must be among the words for the completion to
    // find the emulated drives.
    const std::string driveWords = "'--emulator' '" + drives().string() + "' 'status' '--drive' ''";
    // The backslashes belong to the reply: bash inserts it into the command line as it stands,
    // where blanks and brackets need quoting.
    EXPECT_EQ(offered(driveWords, 5), "Disk\\ \\(drive1\\)\\ \\(Unknow\\)\ndrive1\n");
}

TEST_F(OutputEndToEnd, VerboseShowsEachDriveCommandButNoSecretAndQuietOnlyResults) {
    plug("drive1");
    prepare("drive1", "Secret1");
    // Also prepares the second half: the unlock below needs a locked area.
    const CliResult quiet = cli({"-q", "lock", "--yes"});
    ASSERT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_EQ(quiet.out.find("Dravik Quenvault:"), std::string::npos) << quiet.out;
    EXPECT_NE(quiet.out.find("Protected Area Status : Locked"), std::string::npos) << quiet.out;
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;

    // "-" reads the password from standard input, which the second argument supplies.
    const CliResult verbose = cli({"--verbose", "unlock", "--password-file", "-"}, "Secret1\n");
    ASSERT_EQ(verbose.code, 0) << verbose.err;
    EXPECT_NE(verbose.err.find("quenvault-cli: drive1: fc "), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find(": good\n"), std::string::npos) << verbose.err;
    // The unlock hands the password to the drive, so a trace of the commands must leave it out.
    EXPECT_EQ(verbose.err.find("Secret1"), std::string::npos);
    EXPECT_EQ(verbose.out.find("quenvault-cli: drive1"), std::string::npos) << "commands go to standard error only";
}

}  // namespace
}  // namespace qv::cli::testing
