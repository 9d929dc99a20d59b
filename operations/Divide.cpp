#include "operations/Divide.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"

namespace qv {

std::optional<SizeRequest> resolveSplit(std::uint32_t userSectors, std::uint32_t unit, const SplitRequest& request) {
    if (request.kind == SplitRequest::Kind::AreaSize) {
        return requestAreaSize(userSectors, unit, kSplitScale, request.target, request.sectors);
    }
    const std::uint32_t position = std::min(request.position, kSplitScale);
    const std::optional<AreaSplit> split = splitUserSpace(userSectors, unit, kSplitScale, position);
    if (!split) return std::nullopt;
    SizeRequest resolved;
    resolved.choice = KnobChoice{position, *split};
    return resolved;
}

namespace {

// The volume-in-use test over both units: nullopt when each could be held
// alone for a moment (a unit that does not open, a locked Protected Area, is
// not in use).
std::optional<DriveFailure> volumesFree(const DriveServices& services, const DeviceEntry& device) {
    for (const std::string* volume : {&device.PublicDriveName, &device.SecuredDriveName}) {
        if (volume->empty()) continue;
        std::unique_ptr<DeviceHandle> handle = services.opener.openVolume(*volume, OpenMode::Commands);
        if (!handle) continue;
        const OpResult locked = handle->lockVolume();
        handle.reset();  // closing releases the lock at once
        if (locked.ok) continue;
        if (locked.osError == EBUSY) return DriveFailure::of(Failure::VolumeInUse);
        return DriveFailure::device(std::string(kStepDivideHoldVolumes), systemFault(locked.osError));
    }
    return std::nullopt;
}

}  // namespace

Outcome<DividePlan> planDivide(const DriveServices& services, DriveRecord& drive, const SplitRequest& request) {
    const DriveSessionLock lock(services, drive.device);
    if (lock.inUse()) return Failure::DriveInUse;
    AreaMap& map = drive.areaMap;
    if (!refreshAreaMap(services, drive.device, map)) {
        DriveFailure gone = DriveFailure::device(std::string(kStepDivideReadAreas));
        gone.kind = Failure::DriveGone;
        return gone;
    }
    if (map.allocationUnit == 0) return DriveFailure::device(std::string(kStepDivideReadAreas));
    // A table the program cannot work with is replaced: the controller's capacity gives the user space.
    if (!TakeSetupUserSpace(map, services.config.vendorSignature) || map.type5.start == 0) {
        return DriveFailure::device(std::string(kStepDivideUserSpace));
    }
    if (std::optional<DriveFailure> held = volumesFree(services, drive.device)) return *held;

    const std::optional<SizeRequest> resolved = resolveSplit(map.type5.start, map.allocationUnit, request);
    if (!resolved) return Failure::TooSmall;
    if (!resolved->choice) return Failure::SizeRefused;
    return DividePlan{resolved->choice->position, resolved->choice->split, *resolved};
}

DivisionJob divisionJob(const DriveServices& services, const DriveRecord& drive, const AreaSplit& split) {
    return DivisionJob{drive.device,      drive.security,       drive.areaMap,       split.protectedSectors,
                       split.freeSectors, services.programFile, services.configFile, services.utcOffsetSeconds};
}

Outcome<Divided> runDivide(const DriveServices& services, const DivisionJob& job, const StepProgress& progress) {
    const DriveSessionLock lock(services, job.device);
    if (lock.inUse()) return Failure::DriveInUse;
    DivisionJob settled = job;
    if (!settleDivision(settled.map.type5.start, settled.protectedSectors, settled.freeSectors)) {
        return Failure::SizeRefused;
    }
    std::unique_ptr<DriveSession> session = DriveSession::open(services, settled.device);
    if (!session) {
        DriveFailure gone = DriveFailure::device(std::string(kStepDivideOpen));
        gone.kind = Failure::DriveGone;
        return gone;
    }
    const DivisionResult ran = runDivision(session->context(), settled, progress);
    if (ran.run == SetupRun::Failed || ran.run == SetupRun::NotStarted) {
        DriveFailure failure = session->failure(std::string(kStepDivide));
        failure.written = ran.written;
        // Every command was taken: what failed is the read-back, not a command retried on the way.
        if (ran.notKept) failure.fault.reset();
        return failure;
    }
    return Divided{AreaSplit{settled.protectedSectors, settled.freeSectors}, ran.programFilePlaced};
}

Outcome<Divided> divide(const DriveServices& services, DriveRecord& drive, const SplitRequest& request,
                        const StepProgress& progress) {
    // The eject target is taken now: the record may be rebuilt by the time the drive is given back.
    const std::uint32_t parentInstance = drive.device.ParentInstance;
    std::optional<Outcome<Divided>> outcome;
    {
        const DriveSessionLock lock(services, drive.device);
        if (lock.inUse()) return Failure::DriveInUse;
        const Outcome<DividePlan> plan = planDivide(services, drive, request);
        if (!plan) return plan.failure();
        outcome.emplace(runDivide(services, divisionJob(services, drive, plan->split), progress));
    }
    // The eject request is no drive command: it comes once the drive is given back.
    if (services.ejector != nullptr) services.ejector->ejectUsbDevice(parentInstance);
    return std::move(*outcome);
}

}  // namespace qv
