/*
 * Takes drive locks under the workflow or the refresh wait policy and counts the attempts that
 * ended busy. RefreshScope selects the policy and watches that count, while DriveSessionLock turns
 * one attempt into a held lock and its flags.
 */
#include "operations/DriveLocks.h"

#include "operations/DriveServices.h"

namespace qv {

DriveLockAttempt DriveLocks::take(LockTarget kind, std::string_view name) {
    DriveLockAttempt attempt =
        waitForDriveLock(locker_, clock_, kind, name, refreshing() ? refresh_ : workflow_, notice_);
    if (attempt.busy()) ++givenUp_;
    return attempt;
}

DriveLocks::RefreshScope::RefreshScope(DriveLocks* locks) : locks_(locks) {
    if (locks_ == nullptr) return;
    // A depth, not a flag: when an inner scope ends, the outer one still keeps the refresh policy.
    ++locks_->refreshDepth_;
    givenUpBefore_ = locks_->givenUp_;
}

DriveLocks::RefreshScope::~RefreshScope() {
    if (locks_ != nullptr) --locks_->refreshDepth_;
}

bool DriveLocks::RefreshScope::gaveUp() const { return locks_ != nullptr && locks_->givenUp_ != givenUpBefore_; }

DriveSessionLock::DriveSessionLock(const DriveServices& services, const DeviceEntry& device)
    : DriveSessionLock(services.driveLocks, LockTarget::Volume, device.DriveName) {}

DriveSessionLock::DriveSessionLock(DriveLocks* locks, LockTarget kind, std::string_view name) {
    // Both flags stay false, so the caller goes on without a lock.
    if (locks == nullptr || name.empty()) return;
    DriveLockAttempt attempt = locks->take(kind, name);
    inUse_ = attempt.busy();
    refused_ = attempt.refused();
    lock_ = std::move(attempt.lock);
}

}  // namespace qv
