#include "platform/linux/LinuxProcesses.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/ConfigFile.h"
#include "platform/linux/SysfsBlockInfo.h"

extern char** environ;

namespace qv {
namespace {

std::string baseName(std::string_view path) {
    std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string readLink(const std::string& path) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(path, ec);
    return ec ? std::string{} : target.string();
}

std::string readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (!in) return text;
    text.resize(4096);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

std::string imageNameFromProcEntry(std::string_view exeTarget, std::string_view cmdline) {
    if (!exeTarget.empty()) {
        constexpr std::string_view kDeleted = " (deleted)";
        if (exeTarget.size() > kDeleted.size() && exeTarget.ends_with(kDeleted)) {
            exeTarget.remove_suffix(kDeleted.size());
        }
        return baseName(exeTarget);
    }
    return baseName(cmdline.substr(0, cmdline.find('\0')));
}

std::string LinuxProcessTable::programFilePath() { return readLink("/proc/self/exe"); }

std::optional<std::vector<std::string>> LinuxProcessTable::runningImageNames() {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return std::nullopt;
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(proc)) {
        std::string_view pid = entry->d_name;
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::string base = "/proc/" + std::string(pid);
        std::string exe = readLink(base + "/exe");
        std::string cmdline = exe.empty() ? readSmallFile(base + "/cmdline") : std::string{};
        std::string name = imageNameFromProcEntry(exe, cmdline);
        if (!name.empty()) names.push_back(std::move(name));
    }
    ::closedir(proc);
    return names;
}

bool LinuxProcessTable::programFileNeedsRelocation() {
    const std::string program = programFilePath();
    if (program.empty()) return false;
    // An installed program never copies itself into a folder its user may write.
    if (installedConfigPath(std::filesystem::path(program).parent_path().string())) return false;
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) return false;
    return linuxblk::isOnRemovableDrive("/sys", major(st.st_dev), minor(st.st_dev));
}

bool LinuxProcessTable::startProgram(const std::string& path, const std::vector<std::string>& arguments,
                                     const std::string& workingFolder) {
    std::vector<std::string> storage;
    storage.push_back(path);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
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
    int fd = ::open(("/dev/" + disks.front()).c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace qv
