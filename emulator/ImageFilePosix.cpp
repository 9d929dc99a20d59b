#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "emulator/ImageFile.h"

namespace qv::emu {

struct ImageFile::Native {
    int fd = -1;
};

ImageFile::ImageFile(std::unique_ptr<Native> native) : native_(std::move(native)) {}

ImageFile::~ImageFile() {
    if (native_->fd >= 0) ::close(native_->fd);
}

std::unique_ptr<ImageFile> ImageFile::open(const std::string& path, OpenKind kind, std::string* error) {
    int flags = O_RDWR | O_CLOEXEC;
    if (kind == OpenKind::Create) flags |= O_CREAT;
    if (kind == OpenKind::Replace) flags |= O_CREAT | O_TRUNC;
    // An emulated drive's files hold its Protected Area, its security slots
    // and its session lock: its owner's alone, so no other user reads them or
    // holds the drive.
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        if (error != nullptr) *error = path + ": " + lastErrorText();
        return nullptr;
    }
    // A drive made again over older files takes the same mode.
    if (kind != OpenKind::Existing) static_cast<void>(::fchmod(fd, 0600));
    auto native = std::make_unique<Native>();
    native->fd = fd;
    return std::unique_ptr<ImageFile>(new ImageFile(std::move(native)));
}

bool ImageFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(native_->fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ImageFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> in) {
    std::size_t done = 0;
    while (done < in.size()) {
        const ssize_t n = ::pwrite(native_->fd, in.data() + done, in.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ImageFile::resize(std::uint64_t bytes) { return ::ftruncate(native_->fd, static_cast<off_t>(bytes)) == 0; }

std::optional<std::uint64_t> ImageFile::uniqueNumber() const {
    struct stat st {};
    if (::fstat(native_->fd, &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_ino);
}

namespace {

// An open-file-description record lock over the whole file: it conflicts
// between any two open files, also within one process, and is independent of
// the flock below.
void recordLock(int fd, short type, int command) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however long
    while (::fcntl(fd, command, &range) != 0 && errno == EINTR) {}
}

}  // namespace

void ImageFile::lock(bool exclusive) const { recordLock(native_->fd, exclusive ? F_WRLCK : F_RDLCK, F_OFD_SETLKW); }

void ImageFile::unlock() const { recordLock(native_->fd, F_UNLCK, F_OFD_SETLK); }

ImageFile::SessionLock ImageFile::tryLockSession() const {
    int rc = 0;
    while ((rc = ::flock(native_->fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
    if (rc == 0) return SessionLock::Taken;
    return errno == EWOULDBLOCK ? SessionLock::Busy : SessionLock::Failed;
}

void ImageFile::unlockSession() const { ::flock(native_->fd, LOCK_UN); }

std::string ImageFile::lastErrorText() { return std::strerror(errno); }

void appendLine(const std::string& path, std::string_view line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = std::string(line) + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

std::uint32_t currentProcessNumber() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace qv::emu
