#pragma once
// One drive, one session at a time. The controller keeps one command session,
// one outstanding challenge and one lock state, so two programs that talk to
// one drive at once would interleave their handshakes and writes. A program
// therefore holds the drive's lock for a whole drive session: from the first
// command of a workflow to its last, across the several openings of the drive
// the workflow makes. Both units of a drive share its one lock.
//
// The lock is advisory and between programs: on Linux an exclusive BSD flock
// on the whole-disk device node of each unit (the convention udev and the
// disk tools follow, so that udev probing also keeps off during a session),
// taken by quenvault-helper for its client; on Windows a named mutex per USB
// device in a private namespace of the administrators
// (platform/windows/WindowsDriveLock.h); on
// the emulator the same flock on the drive's state file.
#include <cstdint>
#include <memory>
#include <string_view>

namespace qv {

// How the drive is named: like DeviceOpener::openVolume or openDevicePath.
enum class LockTarget : std::uint8_t { Volume, DevicePath };

// A drive lock this program holds; released when destroyed (and, on every
// platform, when the program ends, however it ends).
class HeldDriveLock {
public:
    virtual ~HeldDriveLock() = default;
};

enum class DriveLockState : std::uint8_t {
    Taken,    // the lock is held (lock is set)
    Busy,     // another program holds the drive
    Unknown,  // no drive of that name is present now
    Failed,   // the system refused (osError tells why)
    Refused,  // the system denies this program the drive's lock (osError): not a sign that the drive is in use
};

struct DriveLockAttempt {
    DriveLockState state = DriveLockState::Failed;
    std::unique_ptr<HeldDriveLock> lock;  // set exactly when Taken
    std::uint32_t osError = 0;

    bool taken() const { return state == DriveLockState::Taken; }
    bool busy() const { return state == DriveLockState::Busy; }
    bool refused() const { return state == DriveLockState::Refused; }
};

class DriveLocker {
public:
    virtual ~DriveLocker() = default;
    // One attempt, without waiting, at the lock of the drive that the volume
    // (or device path) belongs to. The locks are this locker's own: a drive it
    // holds already is taken again at once, and stays locked until every hold
    // is released. Two lockers (two programs) exclude each other, also within
    // one process.
    virtual DriveLockAttempt tryLock(LockTarget kind, std::string_view name) = 0;
};

}  // namespace qv
