#pragma once
// The drive session lock on Windows: a named mutex per USB device (its
// instance id, which both units of a drive share), so that programs of every
// session on the computer exclude each other. The mutexes live in a private
// namespace bounded by the Administrators group, and the namespace and each
// mutex let only administrators and the system in: a program of a user who
// is no administrator can neither take a drive's mutex nor make it first
// with an access list that shuts this program out (the drives' commands need
// an administrator anyway). Such a refusal is told apart from a drive in
// use. On a system without private namespaces the mutexes are made in the
// Global namespace, with the same access list. The
// system releases a mutex whose holder ended without letting go (the next
// taker finds it abandoned and takes it), so a killed program never keeps a
// drive. A mutex belongs to the thread that took it: a program takes and
// lets go of its holds on one thread. Two lockers of one process exclude each
// other as two programs do; one locker takes a drive it holds again at once.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DeviceTree.h"
#include "platform/DriveLock.h"
#include "platform/PassThrough.h"

namespace qv::win {

// The mutex name of a drive inside the namespace it is made in ("prefix\",
// the private namespace's alias or "Global"): "Parvelin.Quenvault.Drive." and
// the drive's key with every backslash as '#' (a kernel object name holds no
// further backslash); empty for an empty or overlong key.
inline constexpr std::wstring_view kDriveNamespaceAlias = L"Parvelin.Quenvault";
std::wstring driveMutexName(std::string_view driveKey, std::wstring_view prefix = kDriveNamespaceAlias);

// Where this process makes the drive mutexes: the prefix of their names, or
// the system's refusal (osError) when the private namespace can be neither
// made nor opened (a program that is not an administrator's). Opened once per
// process and kept for its life.
struct DriveNamespace {
    std::wstring prefix;  // empty when refused
    std::uint32_t osError = 0;
    bool isPrivate = false;
};
DriveNamespace driveNamespace();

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
