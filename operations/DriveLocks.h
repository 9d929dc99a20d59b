#pragma once
// One drive, one session at a time, as the window logic and the workflows
// take it: the drive session lock (platform/DriveLock.h) is held from the
// first command of a workflow to its last. A workflow takes it where it
// starts, with a DriveSessionLock, and gives it back where it ends; a
// workflow run inside another (the Status page after a lock, the login page
// after the lock button) takes the drive again at once.
//
// When another program holds the drive, the program waits on its clock: the
// notice after a second, and after a longer time it gives up, and the drive
// counts as in use ("KLVS46"). A refresh of the device list (the device timer,
// a removal, the first showing) does not wait at all: it looks again later.
#include <cstdint>
#include <memory>
#include <string_view>

#include "device/DeviceEntry.h"
#include "platform/Clock.h"
#include "platform/DriveLock.h"
#include "platform/DriveLockWait.h"

namespace qv {

struct DriveServices;

// How long each program waits for a drive another program holds.
inline constexpr DriveLockWaitPolicy kCommandLineDriveWait{100, 1000, 60'000};  // a script may wait long
inline constexpr DriveLockWaitPolicy kWindowDriveWait{100, 1000, 10'000};       // the window is frozen meanwhile
inline constexpr DriveLockWaitPolicy kRefreshDriveWait{100, 1000, 0};           // one attempt, no wait

// The drive session locks of one program: the platform's locker, the clock it
// waits on, how long it waits, and where the notice goes.
class DriveLocks {
public:
    DriveLocks(DriveLocker& locker, Clock& clock, DriveLockWaitPolicy workflow, DriveLockWaitPolicy refresh)
        : locker_(locker), clock_(clock), workflow_(workflow), refresh_(refresh) {}
    DriveLocks(const DriveLocks&) = delete;
    DriveLocks& operator=(const DriveLocks&) = delete;

    // Told when a wait lasts (none when null).
    void setNotice(DriveLockWaitNotice* notice) { notice_ = notice; }
    // How long workflows and refreshes wait at most (a program's own choice).
    void setGiveUpAfterMs(std::uint32_t ms) {
        workflow_.giveUpAfterMs = ms;
        refresh_.giveUpAfterMs = ms;
    }

    // Takes the lock of the drive the name belongs to, waiting as a workflow
    // does, or as a refresh does while a RefreshScope is alive.
    DriveLockAttempt take(LockTarget kind, std::string_view name);

    // Waits that gave up with the drive still in use, so far.
    std::uint64_t givenUp() const { return givenUp_; }
    bool refreshing() const { return refreshDepth_ > 0; }

    // While alive, every take waits as a refresh does.
    // Does nothing for a program without drive locks (null).
    class RefreshScope {
    public:
        explicit RefreshScope(DriveLocks* locks);
        ~RefreshScope();
        RefreshScope(const RefreshScope&) = delete;
        RefreshScope& operator=(const RefreshScope&) = delete;
        // True when a take inside this scope found its drive in use.
        bool gaveUp() const;

    private:
        DriveLocks* locks_;
        std::uint64_t givenUpBefore_ = 0;
    };

private:
    DriveLocker& locker_;
    Clock& clock_;
    DriveLockWaitPolicy workflow_;
    DriveLockWaitPolicy refresh_;
    DriveLockWaitNotice* notice_ = nullptr;
    std::uint64_t givenUp_ = 0;
    int refreshDepth_ = 0;
};

// The drive of one workflow, held until this object goes. A program without
// drive locks (services without DriveLocks), a drive without a name and a
// drive that is not there take nothing and are not in use: the workflow then
// meets what its own opening of the drive says.
class DriveSessionLock {
public:
    // The drive as every workflow opens it: through its DriveName.
    DriveSessionLock(const DriveServices& services, const DeviceEntry& device);
    DriveSessionLock(DriveLocks* locks, LockTarget kind, std::string_view name);
    DriveSessionLock(DriveSessionLock&&) = default;
    DriveSessionLock& operator=(DriveSessionLock&&) = default;

    // Another program kept the drive for the whole wait: the workflow must not talk to it.
    bool inUse() const { return inUse_; }
    // The system denied this program the lock (on Windows: a program that is
    // not an administrator's). Not "in use": nothing waits for it, and the
    // workflow meets what its own opening of the drive says (which the same
    // rights decide).
    bool refused() const { return refused_; }
    // The lock is this program's now (false also when nothing was there to take).
    bool held() const { return lock_ != nullptr; }

private:
    std::unique_ptr<HeldDriveLock> lock_;
    bool inUse_ = false;
    bool refused_ = false;
};

}  // namespace qv
