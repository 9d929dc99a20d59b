/*
 * Locks an emulated drive through the session lock on its image's state file. The first hold opens
 * and locks that file; later holds on the same image path through the same locker share it instead
 * of locking again. held_ finds the shared file by image path but does not own it, so the lock
 * lasts exactly as long as the holds do.
 */
#include "platform/emulator/EmulatedDriveLock.h"

#include "emulator/ImageDrive.h"
#include "emulator/ImageFile.h"

namespace qv {

// The open state file whose session lock one drive's holds share.
class EmulatedDriveLocker::StateFileFlock {
public:
    explicit StateFileFlock(std::unique_ptr<emu::ImageFile> file) : file_(std::move(file)) {}
    // Runs when the last hold goes; file_ is still open here, as members are destroyed after this
    // body.
    ~StateFileFlock() { file_->unlockSession(); }
    StateFileFlock(const StateFileFlock&) = delete;
    StateFileFlock& operator=(const StateFileFlock&) = delete;

private:
    std::unique_ptr<emu::ImageFile> file_;
};

namespace {

class SharedHold final : public HeldDriveLock {
public:
    explicit SharedHold(std::shared_ptr<void> file) : file_(std::move(file)) {}

private:
    // Though typed void, the pointer keeps the deleter it was created with, so dropping the last
    // one still runs ~StateFileFlock.
    std::shared_ptr<void> file_;
};

DriveLockAttempt withState(DriveLockState state) {
    DriveLockAttempt attempt;
    attempt.state = state;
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
        // Gives null once every earlier hold is gone; the stale entry is then erased and the file
        // opened and locked afresh.
        if (std::shared_ptr<StateFileFlock> file = it->second.lock()) {
            DriveLockAttempt attempt = withState(DriveLockState::Taken);
            attempt.lock = std::make_unique<SharedHold>(std::move(file));
            return attempt;
        }
        held_.erase(it);
    }
    auto file = emu::ImageFile::open(emu::statePath(imagePath), emu::ImageFile::OpenKind::Existing, nullptr);
    if (!file) return withState(DriveLockState::Unknown);  // the drive is not there (any more)
    switch (file->tryLockSession()) {
        case emu::ImageFile::SessionLock::Busy: return withState(DriveLockState::Busy);
        case emu::ImageFile::SessionLock::Failed: return withState(DriveLockState::Failed);
        case emu::ImageFile::SessionLock::Taken: break;
    }
    // Wrapped only after the lock is taken, so the busy and failed returns above never reach the
    // unlock in the destructor.
    auto held = std::make_shared<StateFileFlock>(std::move(file));
    held_[imagePath] = held;
    DriveLockAttempt attempt = withState(DriveLockState::Taken);
    attempt.lock = std::make_unique<SharedHold>(std::move(held));
    return attempt;
}

}  // namespace qv
