// `quenvault --help` and `--version` print and exit, with no display, leaving
// nothing behind: no work folder, no relaunched copy.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(DesktopProgramInfo, HelpAndVersionPrintAndExitWithoutStartingAnything) {
    const fs::path home = fs::temp_directory_path() / ("qv-info-" + std::to_string(::getpid()));
    fs::create_directories(home);
    struct Case {
        const char* argument;
        std::string expected;
    } cases[] = {
        {"--help", "Usage: quenvault [--emulator DIR]"},
        {"-h", "--version       print the version and exit"},
        {"--version", std::string("quenvault ") + QV_PROJECT_VERSION + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        // No display and no configuration: a program that went on to start would fail or hang here.
        const std::string command = "env -i HOME='" + home.string() + "' timeout 20 " + QV_DESKTOP_PROGRAM + " " +
                                    c.argument + " 2>&1";
        std::string out;
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        EXPECT_TRUE(fs::is_empty(home)) << "nothing is written to the home folder";
    }
    fs::remove_all(home);
}

}  // namespace
