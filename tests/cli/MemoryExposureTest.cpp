// quenvault-cli waiting at its password prompt, with the drive selected: what
// another process or a core file could see of it. Its memory holds no copy of
// the drive's password (the decoded one is wiped right after each
// comparison), and the process is non-dumpable: it writes no core file and
// only a privileged process may read its memory at all.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/cli/CliRunner.h"

extern char** environ;

namespace qv::cli::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kPassword = "Ku7#Wq9!zPassw0rd";

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// quenvault-cli unlock on a terminal of its own (a pseudo-terminal), in a
// folder where a core file would land, with no limit on its size.
class WaitingCli : public CliEndToEnd {
protected:
    void SetUp() override {
        plug("drive1");
        prepare("drive1", kPassword);
        ASSERT_EQ(cli({"lock", "--yes"}).code, 0);
        workFolder = drives().parent_path() / "cwd";
        fs::create_directories(workFolder);
        start();
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (master >= 0) ::close(master);
    }
    void start() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const std::string terminal = ::ptsname(master);
        std::vector<std::string> argv{QV_CLI_PROGRAM, "--emulator", drives().string(), "unlock"};
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        const std::string folder = workFolder.string();
        const std::string settings = (drives().parent_path() / "config").string();
        const std::string runtimeFolder = runtime().string();
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setsid();
            const int slave = ::open(terminal.c_str(), O_RDWR);
            if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(120);
            for (int fd : {0, 1, 2}) ::dup2(slave, fd);
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            ::setrlimit(RLIMIT_CORE, &unlimited);
            if (::chdir(folder.c_str()) != 0) ::_exit(121);
            ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
            ::execve(cargv[0], cargv.data(), environ);
            ::_exit(122);
        }
        // Wait for the prompt: by then the drive has been listed and selected.
        std::string seen;
        for (auto until = std::chrono::steady_clock::now() + 30s;
             seen.find("Password: ") == std::string::npos && std::chrono::steady_clock::now() < until;) {
            char chunk[256];
            const int flags = ::fcntl(master, F_GETFL);
            ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
            const ssize_t got = ::read(master, chunk, sizeof chunk);
            if (got > 0)
                seen.append(chunk, static_cast<std::size_t>(got));
            else
                std::this_thread::sleep_for(20ms);
        }
        ASSERT_NE(seen.find("Password: "), std::string::npos) << seen;
    }

    fs::path workFolder;
    int master = -1;
    pid_t pid = -1;
};

TEST_F(WaitingCli, HoldsNoCopyOfThePasswordInItsMemory) {
    const std::string base = "/proc/" + std::to_string(pid);
    const int mem = ::open((base + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) {
        // Refused: the process is non-dumpable and this one holds no right to look.
        EXPECT_TRUE(errno == EACCES || errno == EPERM) << std::strerror(errno);
        return;
    }
    std::istringstream maps(readWhole(base + "/maps"));
    std::string line;
    std::size_t scanned = 0;
    while (std::getline(maps, line)) {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, permissions) != 3 || permissions[0] != 'r') continue;
        // Reservations of a gigabyte and more are a sanitizer's shadow memory,
        // not the program's heap or stacks.
        if (to - from >= (std::uint64_t{1} << 30)) continue;
        std::vector<char> region(to - from);
        const ssize_t got = ::pread(mem, region.data(), region.size(), static_cast<off_t>(from));
        if (got <= 0) continue;  // [vvar] and the like
        scanned += static_cast<std::size_t>(got);
        const auto end = region.begin() + got;
        EXPECT_EQ(std::search(region.begin(), end, kPassword.begin(), kPassword.end()), end) << line;
    }
    ::close(mem);
    EXPECT_GT(scanned, 0u);
}

TEST_F(WaitingCli, WritesNoCoreFile) {
    const std::string pattern = readWhole("/proc/sys/kernel/core_pattern");
    if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos) {
        GTEST_SKIP() << "core files do not land in the process's folder here (core_pattern " << pattern << ")";
    }
    ASSERT_EQ(::kill(pid, SIGQUIT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    pid = -1;
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(WCOREDUMP(status));
    for (const auto& entry : fs::directory_iterator(workFolder)) {
        const std::string core = readWhole(entry.path());
        EXPECT_EQ(core.find(kPassword), std::string::npos) << entry.path();
        ADD_FAILURE() << "a core file was written: " << entry.path();
    }
}

}  // namespace
}  // namespace qv::cli::testing
