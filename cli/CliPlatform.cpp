#include "cli/CliPlatform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "app/DeviceProgramInstaller.h"
#include "app/DiscoveryScanner.h"
#include "platform/emulator/EmulatorPlatform.h"
#include "platform/linux/HelperClient.h"
#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/UdevDeviceTree.h"

extern char** environ;

namespace qv::cli {

namespace {

constexpr const char* kProgramFileVariable = "QUENVAULT_PROGRAM_FILE";
constexpr const char* kDesktopProgramName = "quenvault";
constexpr const char* kMcopy = "/usr/bin/mcopy";

bool isReadablePlainFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

std::string ownFolder() {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    buffer.resize(static_cast<std::size_t>(n));
    const std::size_t slash = buffer.rfind('/');
    return slash == std::string::npos ? std::string() : buffer.substr(0, slash);
}

// Runs a program with a fixed argument vector (no shell); true when it exits with 0.
bool runProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class FdReader final : public format::ProgramFileReader {
public:
    explicit FdReader(int fd) : fd_(fd) {}
    ~FdReader() override { ::close(fd_); }
    FdReader(const FdReader&) = delete;
    FdReader& operator=(const FdReader&) = delete;
    std::optional<std::size_t> read(std::span<std::uint8_t> buffer) override {
        for (;;) {
            const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return std::nullopt;
        }
    }

private:
    int fd_;
};

// ---- emulated drives ----

// Copies the program file into the root folder of an emulated Free Area with mtools.
class EmulatedProgramInstaller final : public ProgramFileInstaller {
public:
    EmulatedProgramInstaller(EmulatorDeviceTree& tree, std::optional<std::string> programFile)
        : tree_(tree), programFile_(std::move(programFile)) {}

    bool copyProgramFile(const std::string& volumeName, std::string_view targetName) override {
        if (!programFile_ || ::access(kMcopy, X_OK) != 0) return false;
        for (const EmulatedDrive& drive : tree_.drives()) {
            if (drive.name != volumeName) continue;
            const std::uint64_t offset = std::uint64_t{drive.state.freeArea.start} * 512;
            ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
            return runProgram({kMcopy, "-o", "-i", drive.imagePath + "@@" + std::to_string(offset), *programFile_,
                               "::/" + std::string(targetName)});
        }
        return false;
    }

private:
    EmulatorDeviceTree& tree_;
    std::optional<std::string> programFile_;
};

class EmulatorCliPlatform final : public CliPlatform {
public:
    EmulatorCliPlatform(const std::string& folder, const Config& config, Clock& clock,
                        const std::optional<std::string>& programFile)
        : platform_(folder, config),
          locks_(platform_.locker(), clock, kCommandLineDriveWait, kCommandLineDriveWait),
          scanner_(platform_.tree(), platform_.opener(), clock, config, false, &locks_),
          installer_(platform_.emulatedTree(), programFile) {}

    DeviceOpener& opener() override { return platform_.opener(); }
    DriveScanner& scanner() override { return scanner_; }
    ProgramFileInstaller* installer() override { return &installer_; }
    DriveLocks* driveLocks() override { return &locks_; }

private:
    EmulatorPlatform platform_;
    DriveLocks locks_;
    DiscoveryScanner scanner_;
    EmulatedProgramInstaller installer_;
};

// ---- the system's drives ----


// The program file reaches a real Free Area through the helper's handle on
// its unit, with block reads and writes: this program has no access of its own.
class LinuxCliPlatform final : public CliPlatform {
public:
    LinuxCliPlatform(std::unique_ptr<linuxhelper::HelperClient> helper, const Config& config, Clock& clock,
                     const std::optional<std::string>& programFile, std::int32_t utcOffsetSeconds)
        : helper_(std::move(helper)),
          locks_(*helper_, clock, kCommandLineDriveWait, kCommandLineDriveWait),
          scanner_(tree_, *helper_, clock, config, LinuxDiskAccessProbe().probeDirectDiskAccess(), &locks_) {
        if (programFile) {
            programSource_ = std::make_unique<ProgramFileOnDisk>(*programFile);
            installer_ =
                std::make_unique<DeviceProgramInstaller>(*helper_, clock, config, *programSource_, utcOffsetSeconds);
        }
    }

    DeviceOpener& opener() override { return *helper_; }
    DriveScanner& scanner() override { return scanner_; }
    DeviceEjector* ejector() override { return helper_.get(); }
    ProgramFileInstaller* installer() override { return installer_.get(); }
    DriveLocks* driveLocks() override { return &locks_; }
    std::string problem() const override {
        return helper_->alive() ? std::string()
                                : "quenvault-helper is not running (authorisation refused, or no polkit agent)";
    }

private:
    std::unique_ptr<linuxhelper::HelperClient> helper_;
    DriveLocks locks_;
    linuxudev::UdevDeviceTree tree_;
    DiscoveryScanner scanner_;
    std::unique_ptr<ProgramFileOnDisk> programSource_;
    std::unique_ptr<DeviceProgramInstaller> installer_;
};

class DrivelessPlatform final : public CliPlatform, DeviceOpener, DriveScanner {
public:
    DeviceOpener& opener() override { return *this; }
    DriveScanner& scanner() override { return *this; }

private:
    std::unique_ptr<DeviceHandle> openVolume(std::string_view, OpenMode) override { return nullptr; }
    std::unique_ptr<DeviceHandle> openDevicePath(std::string_view) override { return nullptr; }
    void scanAndFold(DeviceTable&) override {}
    bool isSupported(const DeviceEntry&) const override { return false; }
};

}  // namespace

std::unique_ptr<CliPlatform> makeDrivelessPlatform() { return std::make_unique<DrivelessPlatform>(); }

std::unique_ptr<CliPlatform> makeEmulatorPlatform(const std::string& folder, const Config& config, Clock& clock,
                                                  const std::optional<std::string>& programFile) {
    return std::make_unique<EmulatorCliPlatform>(folder, config, clock, programFile);
}

std::unique_ptr<CliPlatform> makeLinuxPlatform(const Config& config, Clock& clock, std::string& error,
                                               const std::optional<std::string>& programFile,
                                               std::int32_t utcOffsetSeconds) {
    std::unique_ptr<linuxhelper::HelperClient> helper =
        linuxhelper::HelperClient::start(linuxhelper::HelperClient::installedHelperCommand());
    if (!helper || !helper->alive()) {
        error = "cannot start quenvault-helper through pkexec (is the program installed?)";
        return nullptr;
    }
    return std::make_unique<LinuxCliPlatform>(std::move(helper), config, clock, programFile, utcOffsetSeconds);
}

std::optional<std::string> desktopProgramPath() {
    if (const char* named = std::getenv(kProgramFileVariable); named != nullptr && *named != '\0') {
        return isReadablePlainFile(named) ? std::optional<std::string>(named) : std::nullopt;
    }
    const std::string folder = ownFolder();
    if (folder.empty()) return std::nullopt;
    for (const std::string& candidate :
         {folder + "/" + kDesktopProgramName, folder + "/../ui/" + kDesktopProgramName}) {
        if (isReadablePlainFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<format::ProgramFileInfo> ProgramFileOnDisk::query() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return format::ProgramFileInfo{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_atime)};
}

std::unique_ptr<format::ProgramFileReader> ProgramFileOnDisk::open() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<FdReader>(fd);
}

}  // namespace qv::cli
