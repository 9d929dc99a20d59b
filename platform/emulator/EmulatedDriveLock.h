#pragma once
// The drive session lock of the emulator: an exclusive lock on the drive's
// state file (IMAGE.state), the file every program that talks to the drive
// opens; a BSD flock on Linux, LockFileEx on a byte of its own on Windows
// (emulator/ImageFile.h). The emulator's own lock around each command is of
// another kind on the same file, which does not meet this one, so a
// program's commands go on inside its own session.
//
// Names are resolved like the emulated opener's (a volume name or an
// "emudisk:" device path of either unit); both units of a drive lead to its
// one image and so to one lock. The locks are this locker's: a drive it holds
// already is taken again at once and stays locked until the last hold goes.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DriveLock.h"

namespace qv {

class EmulatedDriveLocker final : public DriveLocker {
public:
    // The image behind a name; nullopt when no plugged drive has that name.
    using ImageResolver = std::function<std::optional<std::string>(LockTarget kind, std::string_view name)>;

    explicit EmulatedDriveLocker(ImageResolver resolver) : resolver_(std::move(resolver)) {}

    DriveLockAttempt tryLock(LockTarget kind, std::string_view name) override;
    // One attempt at the lock of the drive kept in this image.
    DriveLockAttempt tryLockImage(const std::string& imagePath);

private:
    class StateFileFlock;  // the open state file with its session lock
    ImageResolver resolver_;
    std::map<std::string, std::weak_ptr<StateFileFlock>> held_;
};

}  // namespace qv
