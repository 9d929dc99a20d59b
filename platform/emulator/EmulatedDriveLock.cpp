#include "platform/emulator/EmulatedDriveLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "emulator/ImageDrive.h"

namespace qv {

// The open state file whose flock one drive's holds share.
class EmulatedDriveLocker::StateFileFlock {
public:
    explicit StateFileFlock(int fd) : fd_(fd) {}
    ~StateFileFlock() { ::close(fd_); }  // closing the last descriptor releases the flock
    StateFileFlock(const StateFileFlock&) = delete;
    StateFileFlock& operator=(const StateFileFlock&) = delete;

private:
    int fd_;
};

namespace {

class SharedHold final : public HeldDriveLock {
public:
    explicit SharedHold(std::shared_ptr<void> file) : file_(std::move(file)) {}

private:
    std::shared_ptr<void> file_;
};

DriveLockAttempt withState(DriveLockState state, std::uint32_t osError = 0) {
    DriveLockAttempt attempt;
    attempt.state = state;
    attempt.osError = osError;
    return attempt;
}

}  // namespace

DriveLockAttempt EmulatedDriveLocker::tryLock(LockTarget kind, std::string_view name) {
    const std::optional<std::string> image = resolver_ ? resolver_(kind, name) : std::nullopt;
    if (!image) return withState(DriveLockState::Unknown);
    return tryLockImage(*image);
}

DriveLockAttempt EmulatedDriveLocker::tryLockImage(const std::string& imagePath) {
    if (const auto it = held_.find(imagePath); it != held_.end()) {
        if (std::shared_ptr<StateFileFlock> file = it->second.lock()) {
            DriveLockAttempt attempt = withState(DriveLockState::Taken);
            attempt.lock = std::make_unique<SharedHold>(std::move(file));
            return attempt;
        }
        held_.erase(it);
    }
    const int fd = ::open(emu::statePath(imagePath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return withState(errno == ENOENT ? DriveLockState::Unknown : DriveLockState::Failed,
                         static_cast<std::uint32_t>(errno));
    }
    int rc = 0;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        return withState(error == EWOULDBLOCK ? DriveLockState::Busy : DriveLockState::Failed,
                         static_cast<std::uint32_t>(error));
    }
    auto file = std::make_shared<StateFileFlock>(fd);
    held_[imagePath] = file;
    DriveLockAttempt attempt = withState(DriveLockState::Taken);
    attempt.lock = std::make_unique<SharedHold>(std::move(file));
    return attempt;
}

}  // namespace qv
