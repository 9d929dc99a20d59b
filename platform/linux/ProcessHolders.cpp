/*
 * Walks a /proc-like folder and collects the processes that have something on a given mount. For
 * each numeric entry it tests the working folder, the root folder, the open descriptors and the
 * mapped files, stopping at the first hit. All four tests end in the same path comparison. A link
 * or file that cannot be read counts as no hit, so a process that vanishes during the walk does
 * not stop it.
 */
#include "platform/linux/ProcessHolders.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace qv::linuxblk {

namespace fs = std::filesystem;

namespace {

std::string linkTarget(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.string();
}

bool anyDescriptorOnMount(const fs::path& process, std::string_view mountPoint) {
    std::error_code error;
    fs::directory_iterator fds(process / "fd", error);
    if (error) return false;
    for (const fs::directory_entry& fd : fds) {
        // Sockets and pipes have targets such as "socket:[123]", which liesOnMount rejects because
        // they do not begin with a slash.
        if (liesOnMount(linkTarget(fd.path()), mountPoint)) return true;
    }
    return false;
}

// A mapped file keeps the mount busy even after its descriptor is closed, so the descriptors alone
// are not enough.
bool anyMappingOnMount(const fs::path& process, std::string_view mountPoint) {
    std::ifstream maps(process / "maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (liesOnMount(mappedPath(line), mountPoint)) return true;
    }
    return false;
}

std::string programName(const fs::path& process) {
    std::ifstream comm(process / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The pid a /proc entry stands for; 0 for the table's other entries.
int pidOf(const std::string& entry) {
    int pid = 0;
    const auto [end, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
    // The whole name must be a positive number: "123" gives 123, while "self" and "12a" give 0.
    return ec == std::errc{} && end == entry.data() + entry.size() && pid > 0 ? pid : 0;
}

}  // namespace

bool liesOnMount(std::string_view path, std::string_view mountPoint) {
    if (path.empty() || mountPoint.empty() || path.front() != '/') return false;
    while (mountPoint.size() > 1 && mountPoint.back() == '/') mountPoint.remove_suffix(1);
    // The root needs its own case: the test below looks for a slash right after the mount point,
    // and for "/" that character is already the first letter of a name.
    if (mountPoint == "/") return true;
    if (!path.starts_with(mountPoint)) return false;
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

std::string mappedPath(std::string_view mapsLine) {
    // address perms offset dev inode [path]
    std::size_t pos = 0;
    // Skips five fields by position, so spaces within the path survive: "7f00-7f01 r-xp 0 08:01 42
    // /media/u/A/my lib" gives "/media/u/A/my lib". A line that ends with the fifth field gives an
    // empty string, as does a name like "[heap]".
    for (int field = 0; field < 5; ++field) {
        while (pos < mapsLine.size() && mapsLine[pos] == ' ') ++pos;
        const std::size_t end = mapsLine.find(' ', pos);
        if (end == std::string_view::npos) return {};
        pos = end;
    }
    while (pos < mapsLine.size() && mapsLine[pos] == ' ') ++pos;
    const std::string_view path = mapsLine.substr(pos);
    return path.starts_with('/') ? std::string(path) : std::string();
}

std::vector<ProcessHolder> processesHolding(const std::string& procRoot, const std::string& mountPoint) {
    std::vector<ProcessHolder> holders;
    std::error_code error;
    fs::directory_iterator table(procRoot, error);
    if (error) return holders;
    for (const fs::directory_entry& entry : table) {
        const int pid = pidOf(entry.path().filename().string());
        if (pid == 0) continue;
        const fs::path& process = entry.path();
        // The two single links are tested first; the descriptor list and the maps file are read
        // only if both miss.
        const bool holds = liesOnMount(linkTarget(process / "cwd"), mountPoint) ||
                           liesOnMount(linkTarget(process / "root"), mountPoint) ||
                           anyDescriptorOnMount(process, mountPoint) || anyMappingOnMount(process, mountPoint);
        if (holds) holders.push_back(ProcessHolder{pid, programName(process)});
    }
    // Directory order is unspecified, so sorting by pid makes the result stable.
    std::sort(holders.begin(), holders.end(),
              [](const ProcessHolder& a, const ProcessHolder& b) { return a.pid < b.pid; });
    return holders;
}

}  // namespace qv::linuxblk
