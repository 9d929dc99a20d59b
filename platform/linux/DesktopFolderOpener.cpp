#include "platform/linux/DesktopFolderOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace qv::linuxblk {

namespace {

// Starts argv[0] from PATH with the arguments as they stand; the child is
// waited for on a thread of its own so that it leaves no zombie behind.
bool spawnDetached(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return true;
}

}  // namespace

std::vector<std::vector<std::string>> DesktopFolderOpener::commandsFor(const std::string& path) {
    // A mount point is absolute; anything else could be read as an option.
    if (path.empty() || path.front() != '/') return {};
    return {{"xdg-open", path}, {"gio", "open", path}};
}

bool DesktopFolderOpener::openFolder(const std::string& path) {
    for (const std::vector<std::string>& command : commandsFor(path)) {
        if (spawnDetached(command)) return true;
    }
    return false;
}

}  // namespace qv::linuxblk
