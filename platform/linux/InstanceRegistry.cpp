#include "platform/linux/InstanceRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/linux/LinuxFileSystem.h"

namespace qv {
namespace {

// Three slots tell one, two and "three or more" instances apart, which is all
// the start-up rule asks.
constexpr int kSlots = 3;

// The user's own, and neither the group nor others may write it: nobody else
// can put a slot file there and hold it to keep the window from starting.
bool ownedAndClosed(const struct stat& st) {
    return st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder as above; created when missing.
bool usableFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return ownedAndClosed(st);
}

// A lock file as above, created when missing; -1 for a file that is not.
int openLockFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ownedAndClosed(st)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Names stay plain file names whatever the display's name holds.
std::string plainName(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        out += plain ? c : '_';
    }
    return out.substr(0, 64);
}

}  // namespace

InstanceRegistry::InstanceRegistry(std::string folder, std::string session)
    : folder_(std::move(folder)), session_(plainName(session)) {}

InstanceRegistry::~InstanceRegistry() {
    if (held_ >= 0) ::close(held_);  // closing releases the lock
}

std::optional<int> InstanceRegistry::registerAndCount() {
    if (folder_.empty() || !usableFolder(folder_)) return std::nullopt;
    const std::string base = folder_ + "/desktop" + (session_.empty() ? "" : "@" + session_);
    // One start counts at a time: two programs started together do not both
    // see the other's slot still free.
    const int guard = openLockFile(base + ".lock");
    if (guard < 0) return std::nullopt;
    while (::flock(guard, LOCK_EX) != 0 && errno == EINTR) {}
    int others = 0;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (slot == heldSlot_) continue;
        // A slot file that is not the user's alone does not count.
        const int fd = openLockFile(base + "." + std::to_string(slot) + ".lock");
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ++others;
            ::close(fd);
        } else if (held_ < 0) {
            held_ = fd;
            heldSlot_ = slot;
        } else {
            ::close(fd);  // a free slot this process does not need
        }
    }
    ::close(guard);
    return others + 1;
}

std::string instanceFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        struct stat st {};
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
            return std::string(runtime) + "/quenvault";
        }
    }
    const std::string data = linuxUserDataFolder();
    return data.empty() ? std::string{} : data + "/quenvault";
}

std::string desktopSessionName() {
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

}  // namespace qv
