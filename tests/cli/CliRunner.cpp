/*
 * Runs the built command-line program as a child process against a folder tree made for one test,
 * and hands back its exit code and output. The constructor lays out the tree, and the paths it
 * stores feed environment() and the --emulator argument of each run. cli() is startCli() followed
 * by waitCli(), so a test can overlap runs by calling the two itself. cliOnTerminal() forks by
 * hand instead, because its child needs a controlling terminal. emu() starts no process: it calls
 * the emulator's code directly, on images in the folder the child programs are given.
 */
#include "tests/cli/CliRunner.h"
#include "TestPaths.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "emulator/Cli.h"
#include "platform/ConfigFile.h"

extern char** environ;

namespace qv::cli::testing {

namespace {

// A file that cannot be opened reads as an empty string, not as an error.
std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace

// The value comes back as raw JSON text, so a string keeps its quotes: for {"a":"x,y","b":1},
// field "a" is "x,y" with both quotes. The first match of the key wins, at whatever depth it
// stands.
std::string field(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const std::size_t at = json.find(key);
    if (at == std::string::npos) return "<missing>";
    const std::size_t start = at + key.size();
    std::size_t end = start;
    // Commas inside a nested value must not end it: in {"a":[1,2],"b":3} the bracket raises depth
    // to 1, the inner comma is passed over, and the comma after ] ends the value as [1,2].
    int depth = 0;
    bool quoted = false;
    for (; end < json.size(); ++end) {
        const char c = json[end];
        if (quoted) {
            // Steps over the escaped character, so that \" does not close the string.
            if (c == '\\')
                ++end;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '[' || c == '{')
            ++depth;
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
        else if ((c == ',' || c == '}') && depth == 0)
            break;
    }
    return json.substr(start, end - start);
}

CliEndToEnd::CliEndToEnd() {
    // The shipped configuration, which the build tree's program reads beside itself too.
    const ConfigLoadResult loaded = loadConfigFile(QV_TEST_SOURCE_DIR "/config/quenvault.conf");
    // The ASSERT macros cannot be used in a constructor, so an exception stops the test here.
    if (!loaded.config) throw std::runtime_error(loaded.error);
    config_ = *loaded.config;
    // The process id and the test name keep tests that run in parallel out of each other's
    // folders. Whatever an earlier process with the same id left is removed first.
    root_ = std::filesystem::temp_directory_path() / ("qv-cli-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    drives_ = root_ / "drives";
    std::filesystem::create_directories(drives_);
    std::filesystem::create_directories(root_ / "config");
    // The runs' runtime folder (the shared attempt counts): the test's own, never the user's.
    runtime_ = root_ / "runtime";
    std::filesystem::create_directories(runtime_);
    // This sets mode 0700 whatever the umask, as the XDG specification asks of a runtime folder.
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    // The headers a Windows program opens with ("MZ", the offset word, "PE\0\0"), and a body.
    std::string program(512, '\x5A');
    program[0] = 'M';
    program[1] = 'Z';
    // The length is passed because the literal holds NUL bytes, at which a plain conversion would
    // stop. The little-endian word at 0x3C is 0x40, the offset where the next line puts the
    // signature.
    program.replace(0x3C, 4, std::string("\x40\0\0\0", 4));
    program.replace(0x40, 4, std::string("PE\0\0", 4));
    programFile_ = (root_ / "program.exe").string();
    std::ofstream(programFile_, std::ios::binary) << program;
}

CliEndToEnd::~CliEndToEnd() { std::filesystem::remove_all(root_); }

std::vector<std::string> CliEndToEnd::environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        // getenv() usually finds the first of two entries with one name, so an inherited value
        // left in the list would win over the one appended below. QUENVAULT_EMULATOR_DIR is not
        // set again, since the runs get their folder through --emulator.
        if (entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("XDG_RUNTIME_DIR=") ||
            entry.starts_with("QUENVAULT_EMULATOR_DIR=") || entry.starts_with("QUENVAULT_PROGRAM_FILE=")) {
            continue;
        }
        env.emplace_back(entry);
    }
    env.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
    env.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
    env.push_back("QUENVAULT_PROGRAM_FILE=" + programFile_);
    return env;
}

// The child's three standard streams are one terminal, so err stays empty here and out holds both
// kinds of output in the order shown.
CliResult CliEndToEnd::cliOnTerminal(const std::vector<std::string>& args, const std::string& typedAhead) {
    CliResult result;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        if (master >= 0) ::close(master);
        return result;
    }
    const std::string slave = ::ptsname(master);
    // Typed before the program runs: it finds the text waiting on its terminal.
    if (::write(master, typedAhead.data(), typedAhead.size()) != static_cast<ssize_t>(typedAhead.size())) {
        ADD_FAILURE() << "cannot type ahead";
    }
    std::vector<std::string> argv{QV_CLI_PROGRAM, "--emulator", drives_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // These pointers lead into argv's strings, so argv must stay unchanged until the program has
    // started.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env = environment();
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        // setsid() has to come first: only a session leader without a terminal gains one by
        // opening it.
        const int fd = ::open(slave.c_str(), O_RDWR);  // the session's controlling terminal
        if (fd < 0) ::_exit(127);
        ::dup2(fd, 0);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        // Were fd itself 0, 1 or 2, closing it would take away a standard stream.
        if (fd > 2) ::close(fd);
        ::execve(cargv[0], cargv.data(), cenv.data());
        ::_exit(127);
    }
    // The run's output, until it ends; one that waits for input it never gets is ended after a minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        // The 200 ms limit lets the loop check for the child's end and the deadline even while
        // nothing is printed. Reading along the way keeps the child from blocking on a full
        // terminal buffer.
        if (::poll(&ready, 1, 200) > 0) {
            char buffer[512];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) result.out.append(buffer, static_cast<std::size_t>(got));
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the run waited for input that was typed ahead:\n" << result.out;
            break;
        }
    }
    // The child may have written more between the last read and its end. A zero timeout suffices,
    // as nothing new is awaited.
    for (;;) {  // what is left
        pollfd ready{master, POLLIN, 0};
        char buffer[512];
        ssize_t got = 0;
        if (::poll(&ready, 1, 0) <= 0 || (got = ::read(master, buffer, sizeof buffer)) <= 0) break;
        result.out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(master);
    // As in a shell, death by a signal is reported as 128 plus its number: SIGKILL, 9, gives 137.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

CliResult CliEndToEnd::cli(const std::vector<std::string>& args, const std::string& input) {
    return waitCli(startCli(args, input, ""));
}

// Runs that overlap need different tags, or they would truncate each other's files.
RunningCli CliEndToEnd::startCli(const std::vector<std::string>& args, const std::string& input,
                                 const std::string& tag) {
    const auto in = root_ / ("stdin" + tag);
    RunningCli run{-1, root_ / ("stdout" + tag), root_ / ("stderr" + tag)};
    // The temporary stream closes at the end of this statement, so the whole input is on disk
    // before the child opens it.
    std::ofstream(in, std::ios::binary) << input;

    std::vector<std::string> argv{QV_CLI_PROGRAM, "--emulator", drives_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    std::vector<std::string> env = environment();
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // no controlling terminal: nothing is asked
    // posix_spawn() returns the error number. After a failure pid is set back to -1, which
    // exited() takes as ended and waitCli() answers with the default result.
    const int rc = ::posix_spawn(&run.pid, cargv[0], &actions, &attr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << QV_CLI_PROGRAM;
        run.pid = -1;
    }
    return run;
}

// WNOWAIT leaves the ended child to be reaped by waitCli(). With WNOHANG, waitid() also returns 0
// while the child still runs; si_pid is then 0, hence the comparison.
bool CliEndToEnd::exited(const RunningCli& run) {
    siginfo_t info{};
    return run.pid <= 0 || (::waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                            info.si_pid == run.pid);
}

// Call this once for each run, since it reaps the process. The output files are read only after
// the end, when they are complete.
CliResult CliEndToEnd::waitCli(const RunningCli& run) {
    CliResult result;
    if (run.pid <= 0) return result;
    int status = 0;
    while (::waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {}
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readWhole(run.out);
    result.err = readWhole(run.err);
    return result;
}

void CliEndToEnd::emu(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    // A failed ASSERT returns from this helper only; the calling test goes on with the failure
    // recorded.
    ASSERT_EQ(emu::runCli(args, config_, out, err), 0) << err.str();
}

void CliEndToEnd::plug(const std::string& name, const std::string& size) {
    emu({"create", image(name), "--size", size});
}

std::string CliEndToEnd::file(const std::string& name, const std::string& text) {
    const auto path = root_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

void CliEndToEnd::prepare(const std::string& name, const std::string& password, const std::string& hint) {
    const CliResult setup = cli({"--drive", name, "setup", "--protected", "512M", "--yes"});
    ASSERT_EQ(setup.code, 0) << setup.out << setup.err;
    // The dash makes the program take the new password from standard input, which is the second
    // argument of cli().
    const CliResult passwd =
        cli({"--drive", name, "passwd", "--new-password-file", "-", "--hint", hint}, password + "\n");
    ASSERT_EQ(passwd.code, 0) << passwd.out << passwd.err;
}

}  // namespace qv::cli::testing
