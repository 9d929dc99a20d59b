// The command line: commands, options, and what is refused as a usage error.
#include <gtest/gtest.h>

#include "cli/CliOptions.h"
#include "cli/ExitCodes.h"

namespace qv::cli {
namespace {

TEST(CommandLine, ReadsCommandsAndOptionsInAnyOrder) {
    const ParseOutcome parsed = parseCommandLine(
        {"--emulator", "/tmp/drives", "setup", "--protected", "2G", "--drive", "drive1", "--yes", "--json"});
    ASSERT_TRUE(parsed.options);
    const CliOptions& o = *parsed.options;
    EXPECT_EQ(o.command, Command::Setup);
    EXPECT_EQ(o.emulatorDir, "/tmp/drives");
    EXPECT_EQ(o.drive, "drive1");
    EXPECT_EQ(o.protectedSize, "2G");
    EXPECT_FALSE(o.freeSize);
    EXPECT_TRUE(o.yes);
    EXPECT_TRUE(o.json);

    const ParseOutcome passwd =
        parseCommandLine({"passwd", "--password-file", "old.txt", "--new-password-file", "-", "--hint", "the dog"});
    ASSERT_TRUE(passwd.options);
    EXPECT_EQ(passwd.options->passwordFile, "old.txt");
    EXPECT_EQ(passwd.options->newPasswordFile, "-");
    EXPECT_EQ(passwd.options->hint, "the dog");

    const ParseOutcome language = parseCommandLine({"language", "0411"});
    ASSERT_TRUE(language.options);
    EXPECT_EQ(language.options->command, Command::Language);
    EXPECT_EQ(language.options->languageCode, "0411");
}

TEST(CommandLine, RefusesWhatIsNotACommandLine) {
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
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        const ParseOutcome parsed = parseCommandLine(args);
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.exitCode, kExitUsage);
        EXPECT_TRUE(parsed.toStderr);
        EXPECT_FALSE(parsed.output.empty());
    }
}

TEST(CommandLine, HelpIsNotAnError) {
    const ParseOutcome parsed = parseCommandLine({"--help"});
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exitCode, kExitDone);
    EXPECT_NE(parsed.output.find("lock-all"), std::string::npos);
}

}  // namespace
}  // namespace qv::cli
