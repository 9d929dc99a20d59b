#pragma once
// The drive session lock on Windows: a named mutex in the Global namespace,
// one per USB device (its instance id, which both units of a drive share), so
// that programs of every session on the computer exclude each other. The
// system releases a mutex whose holder ended without letting go (the next
// taker finds it abandoned and takes it), so a killed program never keeps a
// drive. A mutex belongs to the thread that took it: a program takes and
// lets go of its holds on one thread. Two lockers of one process exclude each
// other as two programs do; one locker takes a drive it holds again at once.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DeviceTree.h"
#include "platform/DriveLock.h"
#include "platform/PassThrough.h"

namespace qv::win {

// The mutex name of a drive: "Global\Parvelin.Quenvault.Drive." and the
// drive's key with every backslash as '#' (a kernel object name holds no
// further backslash); empty for an empty or overlong key.
std::wstring driveMutexName(std::string_view driveKey);

// What names one drive: the USB parent's instance id of the unit, or the
// unit's own interface path when it hangs on no USB device. Volume names are
// matched through their device number; nullopt when no unit has the name.
std::optional<std::string> driveKeyOf(DeviceTree& tree, DeviceOpener& opener, LockTarget kind, std::string_view name);

class WindowsDriveLocker final : public DriveLocker {
public:
    WindowsDriveLocker(DeviceTree& tree, DeviceOpener& opener) : tree_(tree), opener_(opener) {}
    ~WindowsDriveLocker() override;
    WindowsDriveLocker(const WindowsDriveLocker&) = delete;
    WindowsDriveLocker& operator=(const WindowsDriveLocker&) = delete;

    DriveLockAttempt tryLock(LockTarget kind, std::string_view name) override;
    // One attempt at the lock of the drive with this key.
    DriveLockAttempt tryLockKey(const std::string& driveKey);

    class Mutex;  // the owned mutex whose holds share it

private:
    DeviceTree& tree_;
    DeviceOpener& opener_;
    std::map<std::string, std::weak_ptr<Mutex>> held_;
};

}  // namespace qv::win
