// Mounts through udisks2 without a bus: what its answers mean, when the
// program uses it at all, and who holds a mount as a fake /proc tells it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/DesktopFolderOpener.h"
#include "platform/linux/LinuxVolumeMounter.h"
#include "platform/linux/ProcessHolders.h"
#include "platform/linux/UdisksAnswers.h"

namespace qv::linuxblk {
namespace {

namespace fs = std::filesystem;

// Each row feeds an error name and its text to udisksErrorKind. The two UDisks2 "Failed" rows show
// when the text decides: the same name gives Busy for "target is busy" and Failed for "wrong fs
// type". Rows with an empty text show that the name alone is enough there.
TEST(UdisksAnswers, ErrorNamesMapToWhatTheUserIsTold) {
    struct Case {
        const char* name;
        const char* message;
        MountError kind;
    };
    const Case cases[] = {
        {"org.freedesktop.UDisks2.Error.DeviceBusy", "Error unmounting /dev/sdc: target is busy", MountError::Busy},
        {"org.freedesktop.UDisks2.Error.Failed", "Error unmounting /dev/sdc: target is busy", MountError::Busy},
        {"org.freedesktop.UDisks2.Error.Failed", "Error mounting: wrong fs type", MountError::Failed},
        {"org.freedesktop.UDisks2.Error.NotAuthorized", "", MountError::NotAuthorised},
        {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", "", MountError::NotAuthorised},
        {"org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", "", MountError::NotAuthorised},
        {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", "", MountError::NotAuthorised},
        {"org.freedesktop.DBus.Error.AccessDenied", "", MountError::NotAuthorised},
        {"org.freedesktop.DBus.Error.ServiceUnknown", "", MountError::NotAvailable},
        {"org.freedesktop.DBus.Error.NameHasNoOwner", "", MountError::NotAvailable},
        {"org.freedesktop.DBus.Error.Spawn.ServiceNotFound", "", MountError::NotAvailable},
        {"org.freedesktop.DBus.Error.UnknownObject", "", MountError::NotFound},
        {"org.freedesktop.DBus.Error.UnknownInterface", "", MountError::NoFileSystem},
        {"org.freedesktop.DBus.Error.InvalidArgs", "No such interface", MountError::NoFileSystem},
        {"org.freedesktop.UDisks2.Error.NotSupported", "", MountError::NoFileSystem},
        {"org.example.Whatever", "busy", MountError::Failed},  // "busy" counts only in the service's own failure
    };
    for (const Case& c : cases) {
        // EXPECT_EQ does not stop the loop, so the trace tells which row a mismatch belongs to.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(udisksErrorKind(c.name, c.message), c.kind);
    }
}

// chooseMountService decides from the probe's fields alone, so no bus is needed. Each block sets a
// single field of a fresh probe: a version means the service answered, while a bus error or a
// service error name leads to useService being false with a reason in mechanism.
TEST(UdisksAnswers, MountsGoThroughTheServiceOnlyWhenItAnswered) {
    MountServiceProbe answered;
    answered.version = "2.9.4";
    const MountServiceChoice used = chooseMountService(answered);
    EXPECT_TRUE(used.useService);
    EXPECT_EQ(used.mechanism, "udisks2 2.9.4 on the system bus");

    MountServiceProbe noBus;
    noBus.busError = ENOENT;
    const MountServiceChoice withoutBus = chooseMountService(noBus);
    EXPECT_FALSE(withoutBus.useService);
    // rfind with position 0 can match only at the start, so the result is 0 exactly when the text
    // begins with this prefix. What follows the bracket is left open, and the whole text is
    // printed on failure.
    EXPECT_EQ(withoutBus.mechanism.rfind("no D-Bus system bus (", 0), 0U) << withoutBus.mechanism;
    EXPECT_NE(withoutBus.mechanism.find("mounts nothing itself"), std::string::npos);

    MountServiceProbe notRunning;
    notRunning.serviceErrorName = "org.freedesktop.DBus.Error.ServiceUnknown";
    const MountServiceChoice withoutService = chooseMountService(notRunning);
    EXPECT_FALSE(withoutService.useService);
    EXPECT_EQ(withoutService.mechanism.rfind("udisks2 is not running (org.freedesktop.DBus.Error.ServiceUnknown)", 0),
              0U)
        << withoutService.mechanism;

    // A refusal also rules the service out, but its text must differ from the one for a service
    // that is not running.
    MountServiceProbe refused;
    refused.serviceErrorName = "org.freedesktop.DBus.Error.AccessDenied";
    EXPECT_FALSE(chooseMountService(refused).useService);
    EXPECT_EQ(chooseMountService(refused).mechanism.rfind("udisks2 refused to answer", 0), 0U);
}

// The match has to end at a folder boundary. "/media/ana/QV2/notes.txt" begins with the characters
// of "/media/ana/QV", yet the next one is '2' and not '/', so it lies elsewhere. The mount folder
// itself counts, its parent does not, and link texts that are no paths, such as sockets, never
// match.
TEST(ProcessHolders, PathsLieOnAMountOnlyBelowItsFolder) {
    EXPECT_TRUE(liesOnMount("/media/ana/QV", "/media/ana/QV"));
    EXPECT_TRUE(liesOnMount("/media/ana/QV/notes.txt", "/media/ana/QV"));
    // The kernel adds " (deleted)" to the link of an unlinked file that is still open, and such a
    // file still holds the mount. The mount is also given with a trailing slash here, which must
    // make no difference.
    EXPECT_TRUE(liesOnMount("/media/ana/QV/a b (deleted)", "/media/ana/QV/"));
    EXPECT_FALSE(liesOnMount("/media/ana/QV2/notes.txt", "/media/ana/QV"));
    EXPECT_FALSE(liesOnMount("/media/ana", "/media/ana/QV"));
    EXPECT_FALSE(liesOnMount("socket:[1234]", "/media/ana/QV"));
    EXPECT_FALSE(liesOnMount("", "/media/ana/QV"));
}

// Five fields come before the path: address range, permissions, offset, device and inode. The path
// is the rest of the line, so the space in "my lib.so" must not cut it. Anonymous memory,
// "[stack]" and a line that ends too early all give an empty path.
TEST(ProcessHolders, MapsLinesNameTheirFileWithSpacesKept) {
    EXPECT_EQ(mappedPath("7f00-7f10 r--p 00000000 08:21 12 /media/ana/QV/my lib.so"), "/media/ana/QV/my lib.so");
    EXPECT_EQ(mappedPath("7f00-7f10 rw-p 00000000 00:00 0 "), "");
    EXPECT_EQ(mappedPath("7ffd-7ffe rw-p 00000000 00:00 0                          [stack]"), "");
    EXPECT_EQ(mappedPath("7f00-7f10 r--p"), "");
}

// A temporary folder: a fake /proc of a few processes, or a bus's socket.
class InTempFolder : public ::testing::Test {
protected:
    InTempFolder() {
        char pattern[] = "/tmp/qv-fakeproc-XXXXXX";
        // mkdtemp fills in the X's inside the array, which is why pattern is a writable array and
        // not a literal. The name is copied into root_ before the array goes out of scope.
        root_ = ::mkdtemp(pattern);
    }
    ~InTempFolder() override {
        std::error_code ignored;
        // remove_all deletes symbolic links without following them, so the fake "root" and "cwd"
        // links never lead it out to the real folders they name. The error_code form keeps a
        // failed removal from throwing out of the destructor.
        fs::remove_all(root_, ignored);
    }
    // A process with its name, working folder and root folder, open descriptors and mapped files.
    void process(const std::string& pid, const std::string& name, const std::string& cwd,
                 const std::vector<std::string>& fds = {}, const std::vector<std::string>& maps = {},
                 const std::string& root = "/") {
        const fs::path dir = root_ / pid;
        // Creates the process folder as well as "fd", and must come first because ofstream and
        // create_symlink do not create missing parents.
        fs::create_directories(dir / "fd");
        std::ofstream(dir / "comm") << name << '\n';
        // A link stores its target as text, so the target need not exist. Code reading this table
        // has to read the link itself and not open what it points to.
        fs::create_symlink(cwd, dir / "cwd");
        fs::create_symlink(root, dir / "root");
        // The position in the list becomes the descriptor number: the second entry of fds is
        // "fd/1".
        for (std::size_t i = 0; i < fds.size(); ++i) fs::create_symlink(fds[i], dir / "fd" / std::to_string(i));
        std::ofstream mapsFile(dir / "maps");
        for (const std::string& path : maps) mapsFile << "7f00-7f10 r--p 00000000 08:21 12 " << path << '\n';
    }
    fs::path root_;
};

TEST_F(InTempFolder, HoldersAreFoundByFolderDescriptorRootAndMapping) {
    // The space in the mount's name checks that paths from links and from maps lines are compared
    // whole.
    const std::string mount = "/media/ana/QV VAULT";
    process("4242", "bash", mount + "/letters");                                   // its working folder
    process("77", "less", "/home/ana", {"/dev/pts/1", mount + "/notes.txt"});      // an open file
    process("901", "viewer", "/home/ana", {"pipe:[88]"}, {mount + "/plugin.so"});  // a mapped library
    process("5", "jail", "/", {}, {}, mount);                                      // its root folder
    process("300", "editor", "/media/ana/QV VAULT2", {"/media/ana/QV VAULT2/x"});  // a neighbour's folder
    process("301", "idle", "/home/ana", {"/home/ana/.bashrc"}, {"/usr/lib/libc.so.6"});
    fs::create_directories(root_ / "self");  // the table's other entries are not processes
    std::ofstream(root_ / "uptime") << "1.0 1.0\n";

    const std::vector<ProcessHolder> holders = processesHolding(root_.string(), mount);
    // Holders are expected in numeric order of their process ids, neither in the order of creation
    // (4242 first) nor in text order, which would also put "4242" before "5".
    const std::vector<ProcessHolder> expected = {{5, "jail"}, {77, "less"}, {901, "viewer"}, {4242, "bash"}};
    EXPECT_EQ(holders, expected);
}

// A process folder without readable entries is passed over and the walk goes on to the next one. A
// table that does not exist gives an empty list instead of an exception.
TEST_F(InTempFolder, ProcessesThatCannotBeReadOrEndedAreLeftOut) {
    fs::create_directories(root_ / "12");  // ended while the table was walked: nothing left to read
    process("13", "bash", "/media/ana/QV");
    EXPECT_EQ(processesHolding(root_.string(), "/media/ana/QV"), (std::vector<ProcessHolder>{{13, "bash"}}));
    EXPECT_TRUE(processesHolding((root_ / "missing").string(), "/media/ana/QV").empty());
}

TEST_F(InTempFolder, TheSystemsOwnTableShowsAnOpenFileOfThisProcess) {
    const fs::path folder = root_ / "mounted";
    fs::create_directories(folder);
    const int fd = ::open((folder / "open.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The list is taken while the descriptor is open, and the descriptor is closed before anything
    // is checked.
    const std::vector<ProcessHolder> holders = processesHolding("/proc", folder.string());
    ::close(fd);
    bool found = false;
    for (const ProcessHolder& holder : holders) found = found || holder.pid == ::getpid();
    EXPECT_TRUE(found);
    // With the descriptor closed nothing holds the new folder any more, so the same question now
    // gives an empty list.
    EXPECT_TRUE(processesHolding("/proc", folder.string()).empty());
}

// Points the system bus at address for the life of the object.
class SystemBusAt {
public:
    explicit SystemBusAt(const std::string& address) {
        // Copied into a string, since the setenv that follows may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) old_ = old;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SystemBusAt() {
        if (old_) {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", old_->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }

private:
    // Empty when the variable was not set at all, so the destructor can unset it again instead of
    // leaving it set to an empty value.
    std::optional<std::string> old_;
};

TEST_F(InTempFolder, WithoutASystemBusNothingIsMountedAndTheReasonIsTold) {
    // Declared before the mounter, so the address is in place when the mounter is built and stays
    // until after it is destroyed.
    const SystemBusAt missing("unix:path=" + (root_ / "no-bus").string());
    LinuxVolumeMounter mounter;
    EXPECT_FALSE(mounter.available());
    EXPECT_EQ(mounter.mechanism().rfind("no D-Bus system bus (", 0), 0U) << mounter.mechanism();
    const MountOutcome mounted = mounter.mount("sdc");
    EXPECT_EQ(mounted.error, MountError::NotAvailable);
    EXPECT_EQ(mounted.message, mounter.mechanism());
    EXPECT_EQ(mounter.unmount("sdc").error, MountError::NotAvailable);
    // The name is judged before the service is: "sdc" gives NotAvailable on this same mounter, but
    // a name with a path in it gives NotFound.
    EXPECT_EQ(mounter.mount("../sda").error, MountError::NotFound);  // never a path of the caller's making
}

// A bus of its own on which no udisks2 runs: the service is told missing by name.
TEST_F(InTempFolder, OnABusWithoutUdisksTheServiceIsToldNotRunning) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed (Debian: dbus)";
    const std::string socket = (root_ / "bus").string();
    const std::string address = "unix:path=" + socket;
    const pid_t daemon = ::fork();
    ASSERT_GE(daemon, 0);
    // The child must never return into the test runner. It either becomes the daemon or leaves by
    // _exit, which runs none of the exit handlers and flushes none of the buffers copied from the
    // parent. With --nofork the daemon keeps this process id, so the kill and waitpid below reach
    // it.
    if (daemon == 0) {
        if (std::freopen("/dev/null", "w", stderr) == nullptr) ::_exit(127);
        const std::string listen = "--address=" + address;
        ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", listen.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The daemon's socket appears once it listens (a second at most).
    for (int i = 0; i < 200 && !fs::exists(socket); ++i) ::usleep(10000);
    {
        // The inner scope destroys the mounter and restores the bus address while the daemon is
        // still running.
        const SystemBusAt bus(address);
        LinuxVolumeMounter mounter;
        EXPECT_FALSE(mounter.available());
        // Here the connection works and the bus itself reports the missing name, so the reason
        // differs from the one given without a bus.
        EXPECT_EQ(mounter.mechanism().rfind("udisks2 is not running (org.freedesktop.DBus.Error.ServiceUnknown)", 0),
                  0U)
            << mounter.mechanism();
        EXPECT_EQ(mounter.mount("sdc").error, MountError::NotAvailable);
    }
    ::kill(daemon, SIGTERM);
    int status = 0;
    ::waitpid(daemon, &status, 0);
}

// The file manager gets the mount point as one argument, whatever it holds;
// a path that is not absolute (it could read as an option) starts nothing.
TEST(DesktopFolderOpener, HandsTheFolderOverAsOneArgumentWithoutAShell) {
    using Commands = std::vector<std::vector<std::string>>;
    // A space, a semicolon, a command substitution, a quote and a newline: each would change the
    // meaning of a shell command line, but the folder must come through unchanged as a single
    // element.
    const std::string odd = "/media/u/A B;$(rm -rf ~)'\n";
    EXPECT_EQ(DesktopFolderOpener::commandsFor(odd), (Commands{{"xdg-open", odd}, {"gio", "open", odd}}));
    for (const char* refused : {"", "-v", "media/u/AREA", "--help"}) {
        EXPECT_TRUE(DesktopFolderOpener::commandsFor(refused).empty()) << refused;
    }
    // Neither program on PATH: nothing starts, and the answer says so.
    const char* path = std::getenv("PATH");
    const std::string saved = path == nullptr ? std::string() : std::string(path);
    // The process id in the name keeps test processes running side by side from sharing the
    // folder. Being empty, it makes every lookup through PATH fail.
    const std::string empty = std::filesystem::temp_directory_path() / ("qv-no-opener-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    ::setenv("PATH", empty.c_str(), 1);
    EXPECT_FALSE(DesktopFolderOpener().openFolder("/media/u/AREA"));
    EXPECT_FALSE(DesktopFolderOpener().openFolder("relative"));
    ::setenv("PATH", saved.c_str(), 1);
    std::filesystem::remove_all(empty);
}

}  // namespace
}  // namespace qv::linuxblk
