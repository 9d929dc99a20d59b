/*
 * Finds the user's folders and reads, replaces, copies and clears files through POSIX calls. Both
 * writeFile and copyFile go through replaceFile, which fills a temporary file and renames it into
 * place, so a reader sees the old content or the new, not a half-written file. Failures come back
 * as false, nullopt or an empty string; emptyFolder skips what it cannot remove.
 */
#include "platform/linux/LinuxFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

namespace qv {
namespace {

// Owns one descriptor and closes it on every way out; -1 means none. Copying is barred because two
// owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// A relative value counts as unset, because it would mean a different folder with each working
// directory.
std::string absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

std::string homeFolder() {
    std::string home = absoluteEnv("HOME");
    if (!home.empty()) return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // A return of 0 with found null means the user has no entry. pw_dir points into buffer, so it
    // is returned as a string copy.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

// write() may take fewer bytes than asked, so the loop goes on from where it stopped.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes a new file beside `path` and renames it over `path`; a link or file
// at `path` is replaced, never written through.
bool replaceFile(const std::string& path, mode_t mode, const std::function<bool(int)>& fill) {
    // The same folder means the same file system, which rename() needs. mkostemp overwrites the
    // X's in place, so temp then holds the real name.
    std::string temp = path + ".XXXXXX";
    int raw = ::mkostemp(temp.data(), O_CLOEXEC);
    if (raw < 0) return false;
    Fd fd(raw);
    // mkostemp creates the file with mode 0600; the wider mode comes only once the content is
    // complete, and fchmod ignores the umask.
    bool ok = fill(fd.get()) && ::fchmod(fd.get(), mode) == 0;
    // The close stands first so that it runs even after a failed fill, and its own error counts
    // too. release() keeps the destructor from closing again.
    ok = (::close(fd.release()) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

}  // namespace

std::string linuxUserDataFolder() {
    std::string data = absoluteEnv("XDG_DATA_HOME");
    if (!data.empty()) return data;
    std::string home = homeFolder();
    return home.empty() ? std::string{} : home + "/.local/share";
}

std::string linuxUserConfigFolder() {
    std::string config = absoluteEnv("XDG_CONFIG_HOME");
    if (!config.empty()) return config;
    std::string home = homeFolder();
    return home.empty() ? std::string{} : home + "/.config";
}

std::string LinuxFileSystem::userWorkRoot() {
    std::string data = linuxUserDataFolder();
    return data.empty() ? std::string{} : data + "/quenvault";
}

std::string LinuxFileSystem::fallbackWorkRoot() {
    // A private folder in /tmp, used only when it is ours, a real folder and
    // closed to everyone else.
    std::string path = "/tmp/HollowmarkTemp-" + std::to_string(getuid());
    ::mkdir(path.c_str(), 0700);
    struct stat st {};
    // The result of mkdir does not matter, as the folder may already exist; this check decides.
    // lstat does not follow a link, and any group or other bit refuses the folder: 0700 passes,
    // 0750 does not.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        return {};
    }
    return path;
}

std::optional<std::vector<std::uint8_t>> LinuxFileSystem::readFile(const std::string& path, std::size_t maxBytes) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the fstat check then
    // turns away anything but a regular file.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        // Checked again because the file may grow after fstat, and some, as in /proc, report size
        // 0. Exactly maxBytes is still accepted.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) return std::nullopt;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

// Follows links, so a link whose target is gone counts as missing.
bool LinuxFileSystem::exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool LinuxFileSystem::writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    return replaceFile(path, 0644, [&](int fd) { return writeAll(fd, bytes.data(), bytes.size()); });
}

// Copies content only; the new file's mode comes from access, not from the source.
bool LinuxFileSystem::copyFile(const std::string& from, const std::string& to, CopyAccess access) {
    Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!source.valid()) return false;
    struct stat st {};
    if (::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const mode_t mode = access == CopyAccess::Executable ? 0755 : access == CopyAccess::OwnerOnly ? 0600 : 0644;
    return replaceFile(to, mode, [&](int fd) {
        std::uint8_t chunk[65536];
        for (;;) {
            ssize_t n = ::read(source.get(), chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            // End of file lets replaceFile go on to the rename; an empty source gives an empty
            // file.
            if (n == 0) return true;
            if (!writeAll(fd, chunk, static_cast<std::size_t>(n))) return false;
        }
    });
}

bool LinuxFileSystem::createFolders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // Decides instead of ec, so a folder that was already there, or a link to one, counts as
    // success.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void LinuxFileSystem::emptyFolder(const std::string& path) {
    // O_NOFOLLOW: a folder that is itself a link is not entered.
    int raw = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0) return;
    // On success dir takes over raw, and closedir closes it; only on failure must it be closed
    // here.
    DIR* dir = ::fdopendir(raw);
    if (dir == nullptr) {
        ::close(raw);
        return;
    }
    int dirFd = ::dirfd(dir);
    // Names are gathered first, so that entries are not removed while readdir is still walking the
    // folder.
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    for (const auto& name : names) {
        struct stat st {};
        // Looked up through dirFd, so the work stays in the opened folder even if its path is
        // changed meanwhile.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Subfolders stay, with all they hold.
        if (S_ISDIR(st.st_mode)) continue;
        // Removes the entry itself; a link goes, its target stays.
        ::unlinkat(dirFd, name.c_str(), 0);
    }
    ::closedir(dir);
}

}  // namespace qv
