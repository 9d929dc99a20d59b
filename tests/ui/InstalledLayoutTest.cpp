// The programs as a user gets them: `cmake --install` into a staging prefix,
// then the programs started from there (the desktop one offscreen, on a folder
// of emulated drives, with a home of its own). The drive configuration lies in
// <prefix>/etc/quenvault, readable by root only; the emulated drives use the
// public share/quenvault/emulator.conf, found without any hint from the
// environment. The desktop program must run in place and list the drive;
// nothing of the build machine's paths may be compiled into the installed
// programs.
#include <gtest/gtest.h>
#include "TestPaths.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/HelperClient.h"

extern char** environ;

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The environment of this process without the variables named, plus extra.
std::vector<std::string> environmentWith(const std::vector<std::string>& dropped,
                                         const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        bool drop = false;
        for (const std::string& name : dropped) drop = drop || entry.starts_with(name + "=");
        if (!drop) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Starts argv with env, standard output and error into log; -1 on failure.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& log) {
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for the process to end; its exit status, or nullopt on time-out.
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > until) return std::nullopt;
        std::this_thread::sleep_for(50ms);
    }
}

class InstalledLayout : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qv-installed-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        stage = root / "stage";
        home = root / "home";
        drives = root / "drives";
        for (const fs::path& folder : {home, drives, root / "runtime"}) fs::create_directories(folder);
        fs::permissions(root / "runtime", fs::perms::owner_all);
    }
    void TearDown() override {
        if (program > 0) {
            ::kill(program, SIGKILL);
            waitFor(program, 5s);
        }
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void install() {
        const fs::path log = root / "install.log";
        const pid_t pid = spawn({QV_CMAKE_COMMAND, "--install", QV_TEST_BINARY_DIR, "--prefix", stage.string()},
                                environmentWith({}, {}), log);
        ASSERT_GT(pid, 0);
        const std::optional<int> status = waitFor(pid, 120s);
        ASSERT_EQ(status, std::optional<int>(0)) << readWhole(log);
    }
    fs::path root, stage, home, drives;
    pid_t program = -1;
};

// Runs an installed program to its end with the environment given; its exit
// status, its output (standard output and error) in output.
std::optional<int> runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                            const fs::path& log, std::string& output) {
    fs::remove(log);
    const pid_t pid = spawn(argv, env, log);
    if (pid <= 0) return std::nullopt;
    const std::optional<int> status = waitFor(pid, 60s);
    if (!status) {
        ::kill(pid, SIGKILL);
        waitFor(pid, 5s);
    }
    output = readWhole(log);
    return status;
}

TEST_F(InstalledLayout, DesktopProgramFromAStagingPrefixListsAnEmulatedDrive) {
    install();
    const fs::path desktop = stage / "bin" / "quenvault";
    const fs::path cli = stage / "bin" / "quenvault-cli";
    const fs::path driveConfig = stage / "etc" / "quenvault" / "quenvault.conf";
    for (const fs::path& installed :
         {desktop, cli, stage / "bin" / "quenvault-emu", stage / "libexec" / "quenvault-helper",
          stage / "share" / "quenvault" / "emulator.conf", driveConfig}) {
        ASSERT_TRUE(fs::is_regular_file(installed)) << installed;
    }
    // The key and the handshake response are root's alone, and lie nowhere else.
    struct stat st {};
    ASSERT_EQ(::stat(driveConfig.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U);
    EXPECT_FALSE(fs::exists(stage / "share" / "quenvault" / "quenvault.conf"));
    // The build machine's configuration file is named nowhere in the programs.
    const std::string sourceConfig = QV_TEST_SOURCE_DIR "/config/quenvault.conf";
    for (const char* name : {"bin/quenvault", "bin/quenvault-cli", "libexec/quenvault-helper"}) {
        EXPECT_EQ(readWhole(stage / name).find(sourceConfig), std::string::npos) << name;
    }

    // A configuration named in the environment does not exist: an installed
    // program must not look for it.
    const std::vector<std::string> env = environmentWith(
        {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "QUENVAULT_CONFIG", "QUENVAULT_EMULATOR_DIR",
         "QUENVAULT_PROGRAM_FILE", "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"},
        {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
         "QUENVAULT_CONFIG=" + (root / "absent.conf").string(), "QT_QPA_PLATFORM=offscreen", "LC_ALL=C"});
    // The installed emulator makes the drive with the public emulator configuration.
    const fs::path image = drives / "stick.img";
    std::string output;
    ASSERT_EQ(runToEnd({(stage / "bin" / "quenvault-emu").string(), "create", image.string(), "--size", "64M", "--log"},
                       env, root / "emu.log", output),
              std::optional<int>(0))
        << output;
    // The command line lists it with the same configuration.
    ASSERT_EQ(runToEnd({cli.string(), "--emulator", drives.string(), "list"}, env, root / "cli.log", output),
              std::optional<int>(0))
        << output;
    EXPECT_NE(output.find("stick"), std::string::npos) << output;
    // The system's drives need the helper, which alone reads the drive
    // configuration: started from the staging prefix the command line finds no
    // installed helper (or no pkexec) and says so instead of reading a file.
    if (!fs::exists(linuxhelper::HelperClient::installedHelperCommand().back())) {
        const std::optional<int> status = runToEnd({cli.string(), "list"}, env, root / "cli.log", output);
        EXPECT_NE(status, std::optional<int>(0)) << output;
        EXPECT_NE(output.find(" is missing: "), std::string::npos) << output;
    }

    const fs::path log = root / "program.log";
    program = spawn({desktop.string(), "--emulator", drives.string()}, env, log);
    ASSERT_GT(program, 0);

    // Listing the drive selects it, and selecting reads its security slots (area 5).
    const fs::path commands = drives / "stick.img.log";
    bool listed = false;
    for (auto until = std::chrono::steady_clock::now() + 60s; !listed && std::chrono::steady_clock::now() < until;) {
        listed = readWhole(commands).find("area=5 ") != std::string::npos;
        if (!listed) {
            ASSERT_FALSE(waitFor(program, 100ms).has_value()) << "the program ended: " << readWhole(log);
        }
    }
    ASSERT_TRUE(listed) << readWhole(log);
    EXPECT_FALSE(waitFor(program, 0ms).has_value()) << "the started process itself shows the window";
    EXPECT_FALSE(fs::exists(home / ".local" / "share" / "quenvault" / "KLVHollowmarkTmp"))
        << "an installed program copies itself nowhere";

    // The session end locks every listed drive and ends the program.
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    const std::optional<int> status = waitFor(program, 30s);
    program = -1;
    EXPECT_TRUE(status.has_value()) << readWhole(log);
}

}  // namespace
}  // namespace qv
