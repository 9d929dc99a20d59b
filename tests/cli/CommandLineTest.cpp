// The command line: commands, options, and what is refused as a usage error.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "cli/CliOptions.h"
#include "cli/Completion.h"
#include "cli/ExitCodes.h"

namespace qv::cli {
namespace {

// Options stand on both sides of the command here, and the result must not depend on that. Only
// parsing is tested: no drive or folder is opened, so the paths and names need not exist.
TEST(CommandLine, ReadsCommandsAndOptionsInAnyOrder) {
    const ParseOutcome parsed = parseCommandLine(
        {"--emulator", "/tmp/drives", "setup", "--protected", "2G", "--drive", "drive1", "--yes", "--json"});
    // This has to be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(parsed.options);
    const CliOptions& o = *parsed.options;
    EXPECT_EQ(o.command, Command::Setup);
    EXPECT_EQ(o.emulatorDir, "/tmp/drives");
    EXPECT_EQ(o.drive, "drive1");
    // The size is still the text as typed; the parser does not turn it into a number here.
    EXPECT_EQ(o.protectedSize, "2G");
    // A size that was not given stays unset, so it can be told apart from one that was.
    EXPECT_FALSE(o.freeSize);
    EXPECT_TRUE(o.yes);
    EXPECT_TRUE(o.json);

    const ParseOutcome passwd =
        parseCommandLine({"passwd", "--password-file", "old.txt", "--new-password-file", "-", "--hint", "the dog"});
    ASSERT_TRUE(passwd.options);
    EXPECT_EQ(passwd.options->passwordFile, "old.txt");
    // The dash passes through the parser as it is; no input is read at this point.
    EXPECT_EQ(passwd.options->newPasswordFile, "-");
    EXPECT_EQ(passwd.options->hint, "the dog");

    const ParseOutcome language = parseCommandLine({"language", "0411"});
    ASSERT_TRUE(language.options);
    EXPECT_EQ(language.options->command, Command::Language);
    // The code is kept as text, leading zero included.
    EXPECT_EQ(language.options->languageCode, "0411");
}

TEST(CommandLine, RefusesWhatIsNotACommandLine) {
    // The rows fail for different reasons: no command at all, an unknown one, a second word the
    // command does not take, setup with neither size or with both, options that do not exist, and
    // an option whose value is missing.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"status", "lock"},
        {"setup"},
        {"setup", "--protected", "2G", "--free", "6G"},
        {"unlock", "--password", "Secret1"},  // passwords never come from the command line
        {"passwd", "--new-password", "Secret1"},
        {"status", "--drive"},
    };
    for (const auto& args : cases) {
        // The joined words name the row in a failure message, as the loop would otherwise not show
        // which one failed.
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        const ParseOutcome parsed = parseCommandLine(args);
        // A refusal has four parts that belong together: no options, the usage exit code, the
        // error stream, and a text to print there.
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.exitCode, kExitUsage);
        EXPECT_TRUE(parsed.toStderr);
        EXPECT_FALSE(parsed.output.empty());
    }
}

TEST(CommandLine, HelpIsNotAnError) {
    const ParseOutcome parsed = parseCommandLine({"--help"});
    // Help yields no options either, just like an error. A caller therefore has to go by exitCode,
    // not by missing options, to tell whether the command line was wrong.
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exitCode, kExitDone);
    EXPECT_NE(parsed.output.find("lock-all"), std::string::npos);
}

// The options each command's help shows, read from its lines ("  -q,--quiet  ...").
std::set<std::string> optionsInHelp(const std::string& help) {
    std::set<std::string> found;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        // Exactly two spaces and a dash mark an option's line; headings and more deeply indented
        // continuation lines are passed over.
        if (!line.starts_with("  -")) continue;
        // The names end at the first space after the indent. In "  -q,--quiet  ..." that space is
        // at 12, so 12 - 2 = 10 characters are taken: "-q,--quiet".
        std::string names = line.substr(2, line.find(' ', 2) - 2);
        for (std::size_t at = 0; at != std::string::npos;) {
            const std::size_t comma = names.find(',', at);
            // For "-q,--quiet" the comma is at 2, so "-q" is stored and at moves to 3. No comma
            // follows, so the rest, "--quiet", is stored and at becomes npos, which ends the loop.
            found.insert(names.substr(at, comma == std::string::npos ? comma : comma - at));
            at = comma == std::string::npos ? comma : comma + 1;
        }
    }
    return found;
}

// Each command's help lists exactly the options that apply to it, with value
// names a reader understands, in lines a terminal of 80 columns shows whole.
TEST(CommandLine, EachCommandsHelpListsExactlyItsOptions) {
    // These are expected in the help of every command in the table and in the general help.
    const std::vector<std::string> output = {"-h", "--help", "--json", "-q", "--quiet"};
    const std::vector<std::string> drive = {"--emulator", "-v", "--verbose", "--wait"};
    struct Case {
        std::string command;
        std::vector<std::string> own;  // besides the output options
    } cases[] = {
        {"", {"--version", "--drive", "--emulator", "-v", "--verbose", "-y", "--yes", "--wait"}},
        {"list", drive},
        {"status", {"--drive"}},
        {"unlock", {"--drive", "--password-file", "--mount"}},
        {"lock", {"--drive", "-y", "--yes"}},
        {"passwd", {"--drive", "-y", "--yes", "--password-file", "--new-password-file", "--hint"}},
        {"hint", {"--drive"}},
        {"setup", {"--drive", "-y", "--yes", "--protected", "--free"}},
        {"format", {"--drive", "-y", "--yes"}},
        {"language", {}},
        {"lock-all", {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::set<std::string> expected(output.begin(), output.end());
        expected.insert(c.own.begin(), c.own.end());
        // The drive options are added for the commands here, not in their rows, so lock-all
        // expects them although its own list is empty. Only language goes without. The general
        // help, with the empty name, spells them out in its row; list names them too, which does
        // no harm in a set.
        if (!c.command.empty() && c.command != "language") expected.insert(drive.begin(), drive.end());
        std::vector<std::string> args{"--help"};
        // The command goes in front, giving for example "list --help"; the empty name leaves
        // "--help" alone.
        if (!c.command.empty()) args.insert(args.begin(), c.command);
        const ParseOutcome parsed = parseCommandLine(args);
        EXPECT_EQ(parsed.exitCode, kExitDone);
        // Comparing whole sets catches both an option missing from the help and one shown that
        // does not apply. A new option therefore has to be added to the table above as well.
        EXPECT_EQ(optionsInHelp(parsed.output), expected) << parsed.output;
        for (const char* unreadable : {"UINT", "INT:", "Excludes", "in [", "SUBCOMMAND"}) {
            EXPECT_EQ(parsed.output.find(unreadable), std::string::npos) << unreadable << "\n" << parsed.output;
        }
        std::istringstream lines(parsed.output);
        for (std::string line; std::getline(lines, line);) {
            // size() counts bytes, so a character outside ASCII would count more than once against
            // the 80.
            EXPECT_LE(line.size(), 80u) << line;
            // Only the hint is free text; every other value has a name that says what it is.
            if (!line.starts_with("  --hint ")) {
                EXPECT_EQ(line.find("TEXT"), std::string::npos) << line;
            }
        }
    }
    const std::string setup = parseCommandLine({"setup", "--help"}).output;
    for (const char* shown : {"--protected SIZE", "--drive NAME", "--emulator DIR", "--wait SECONDS", "SIZE: "}) {
        EXPECT_NE(setup.find(shown), std::string::npos) << shown;
    }
    // The spaces around CODE tie the match to an indented entry of its own, not to the word within
    // other text.
    EXPECT_NE(parseCommandLine({"language", "--help"}).output.find("  CODE "), std::string::npos);
}

// A wrong option is told plainly: the option meant when one is close, the
// command it does not apply to, a value that is missing or out of range.
TEST(CommandLine, WrongOptionsAreToldWithWhatWasMeant) {
    // error is a fragment looked for anywhere in the output, so a row may give only the part it is
    // about. The "--bogus" row ends in a newline to prove that no suggestion follows when no
    // option is close.
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"setup", "--protcted", "1G"}, "unknown option \"--protcted\"; did you mean \"--protected\"?"},
        {{"setup", "1G", "--protcted"}, "did you mean \"--protected\"?"},
        {{"--yse", "lock"}, "unknown option \"--yse\"; did you mean \"--yes\"?"},
        {{"lock", "--drvie", "sdb"}, "did you mean \"--drive\"?"},
        {{"passwd", "--new-pasword-file", "-"}, "did you mean \"--new-password-file\"?"},
        {{"status", "--bogus"}, "unknown option \"--bogus\"\n"},
        {{"list", "--drive", "sdb"}, "list takes no --drive option"},
        {{"lock", "--protected", "2G"}, "lock takes no --protected option"},
        {{"--protected", "2G", "setup"}, "--protected belongs after the command"},
        {{"status", "lock"}, "status takes no argument \"lock\""},
        {{"--wait", "abc", "status"}, "--wait: \"abc\" is not a number of seconds from 0 to 3600"},
        {{"status", "--wait=3601"}, "\"3601\" is not a number of seconds from 0 to 3600"},
        {{"status", "--drive"}, "--drive needs a value (NAME)"},
        {{}, "give a command"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const ParseOutcome parsed = parseCommandLine(c.args);
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.exitCode, kExitUsage);
        // Each message opens with the program's name, so that its source is clear among the output
        // of a script.
        EXPECT_TRUE(parsed.output.starts_with("quenvault-cli: ")) << parsed.output;
        EXPECT_NE(parsed.output.find(c.error), std::string::npos) << parsed.output;
        // The message has to explain itself and not merely send the reader to the help.
        EXPECT_EQ(parsed.output.find("Run with --help"), std::string::npos) << parsed.output;
    }
}

// Options before the command are for the whole run, as scripts give them to
// every command alike; the limits above hold after the command.
TEST(CommandLine, OptionsBeforeTheCommandServeEveryCommand) {
    // language lists neither --drive nor --yes in its help, yet both are accepted here because
    // they come before it.
    const ParseOutcome parsed =
        parseCommandLine({"--emulator", "/tmp/d", "--drive", "sdb", "--yes", "--wait=0", "language", "0409"});
    ASSERT_TRUE(parsed.options) << parsed.output;
    EXPECT_EQ(parsed.options->command, Command::Language);
    // Zero is the lowest wait allowed, and the equals sign is another way to give a value.
    EXPECT_EQ(parsed.options->waitSeconds, 0u);
    const ParseOutcome after = parseCommandLine({"status", "--wait", "3600", "--drive=sdb", "-q"});
    ASSERT_TRUE(after.options) << after.output;
    // 3600 is the highest wait allowed; the test of wrong options shows 3601 refused.
    EXPECT_EQ(after.options->waitSeconds, 3600u);
    EXPECT_EQ(after.options->drive, "sdb");
    EXPECT_TRUE(after.options->quiet);
}

// What completion offers after the words typed so far (the last one is being typed).
TEST(CommandLine, CompletionOffersWhatMayFollow) {
    using Kind = CompletionKind;
    // An empty last word means that a new word is being started, as after a space. has and hasNot
    // are only samples of the offer: an empty list checks nothing, and words in neither list may
    // be offered or not.
    struct Case {
        std::vector<std::string> typed;
        Kind kind;
        std::vector<std::string> has;     // among the words offered
        std::vector<std::string> hasNot;  // not among them
    } cases[] = {
        {{""}, Kind::Words, {"list", "status", "lock-all", "setup"}, {"--drive", "__complete"}},
        {{"--json", ""}, Kind::Words, {"unlock"}, {}},
        {{"-"}, Kind::Words, {"--drive", "--emulator", "--version", "-y"}, {"--protected", "--password-file"}},
        {{"lock", "-"}, Kind::Words, {"--drive", "--yes", "--wait"}, {"--protected", "--version", "--mount"}},
        {{"unlock", "--"}, Kind::Words, {"--mount", "--password-file"}, {"--yes"}},
        {{"unlock", "--mount", ""}, Kind::Words, {}, {"--mount"}},
        {{"list", "--"}, Kind::Words, {"--json", "--emulator"}, {"--drive", "--yes"}},
        {{"setup", "--"}, Kind::Words, {"--protected", "--free", "--yes"}, {"--password-file"}},
        {{"setup", "--protected", "2"}, Kind::Words, {"2G", "2GiB", "2MB", "2s"}, {"2"}},
        {{"setup", "--free", ""}, Kind::Words, {"1G"}, {}},
        {{"--drive", ""}, Kind::Drives, {}, {}},
        {{"status", "--drive", "Di"}, Kind::Drives, {}, {}},
        {{"--emulator", ""}, Kind::Folders, {}, {}},
        {{"unlock", "--password-file", ""}, Kind::Files, {"-"}, {}},
        {{"passwd", "--hint", ""}, Kind::Words, {}, {"status"}},
        {{"language", ""}, Kind::Words, {"0409", "0404", "0804", "0411"}, {}},
        {{"language", "0409", ""}, Kind::Words, {}, {"0411"}},
        {{"--drive", "sdb", "st"}, Kind::Words, {"status"}, {"sdb"}},
    };
    for (const Case& c : cases) {
        std::string joined;
        // Brackets make an empty word visible in the trace: "lock" followed by a new word shows as
        // [lock][].
        for (const auto& a : c.typed) joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        const Completion offered = completeCommandLine(c.typed);
        // The rows of kind Drives and Folders name no words, so this is the only check made for
        // them.
        EXPECT_EQ(offered.kind, c.kind);
        for (const std::string& word : c.has) {
            // The words are searched one by one, so the order in which they are offered is not
            // tested.
            EXPECT_NE(std::find(offered.words.begin(), offered.words.end(), word), offered.words.end()) << word;
        }
        for (const std::string& word : c.hasNot) {
            EXPECT_EQ(std::find(offered.words.begin(), offered.words.end(), word), offered.words.end()) << word;
        }
    }
    // The folder is found whether its value is a word of its own or joined with an equals sign,
    // and the command after it is not taken for part of it.
    EXPECT_EQ(emulatorFolderTyped({"--emulator", "/tmp/d", "status"}), "/tmp/d");
    EXPECT_EQ(emulatorFolderTyped({"--emulator=/tmp/e", "status"}), "/tmp/e");
    EXPECT_EQ(emulatorFolderTyped({"status"}), "");
}

}  // namespace
}  // namespace qv::cli
