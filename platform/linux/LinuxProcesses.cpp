/*
 * Locates the running program's file through /proc, decides whether that file sits on a removable
 * drive, starts other programs, and tests whether a raw disk can be opened. The relocation check
 * builds on the program path, so a link that cannot be read ends as a plain no. An instance
 * registry is made on first use and kept by the table. The disk probe shares no state with the
 * table.
 */
#include "platform/linux/LinuxProcesses.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/ConfigFile.h"
#include "platform/linux/SysfsBlockInfo.h"

extern char** environ;

namespace qv {
namespace {

std::string readLink(const std::string& path) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(path, ec);
    return ec ? std::string{} : target.string();
}

}  // namespace

std::string LinuxProcessTable::programFilePath() { return readLink("/proc/self/exe"); }

std::optional<int> LinuxProcessTable::registerInstance() {
    if (!instances_) instances_ = std::make_unique<InstanceRegistry>(instanceFolder(), desktopSessionName());
    return instances_->registerAndCount();
}

bool LinuxProcessTable::programFileNeedsRelocation() {
    const std::string program = programFilePath();
    if (program.empty()) return false;
    // An installed program never copies itself into a folder its user may write.
    if (installedEmulatorConfigPath(std::filesystem::path(program).parent_path().string())) return false;
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) return false;
    // st_dev is the device of the file system that holds the program file; its major and minor
    // numbers are what finds the drive in sysfs.
    return linuxblk::isOnRemovableDrive("/sys", major(st.st_dev), minor(st.st_dev));
}

bool LinuxProcessTable::startProgram(const std::string& path, const std::vector<std::string>& arguments,
                                     const std::string& workingFolder) {
    // argv holds bare pointers into these strings, so storage must be complete before the first
    // pointer is taken and must outlive the spawn. Path "/a/b" with argument "-x" gives "/a/b",
    // "-x" and the closing null.
    std::vector<std::string> storage;
    storage.push_back(path);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    // The folder change happens in the child only. A failure here skips the spawn but still
    // reaches the destroy call below.
    bool ok = workingFolder.empty() || posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str()) == 0;
    pid_t child = 0;
    ok = ok && posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

bool LinuxDiskAccessProbe::probeDirectDiskAccess() {
    // Disks are the entries of /sys/block that sit on a device (loop and RAM
    // disks have none), in name order.
    std::vector<std::string> disks;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/block", ec)) {
        if (std::filesystem::exists(entry.path() / "device", ec)) disks.push_back(entry.path().filename().string());
    }
    if (disks.empty()) return false;
    std::sort(disks.begin(), disks.end());
    // Opening for both reading and writing is the whole test; no data is transferred. The order is
    // by text, so nvme0n1 comes before sda.
    int fd = ::open(("/dev/" + disks.front()).c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace qv
