#include "operations/Format.h"

#include <cerrno>
#include <memory>
#include <string>

#include "device/Transport.h"
#include "device/VendorCommands.h"
#include "format/DirectoryEntries.h"
#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"
#include "operations/FaultRecordingHandle.h"
#include "setup/FormatBindings.h"

namespace qv {

namespace {

// The run's progress between its steps, of kFormatSteps.
constexpr std::uint32_t kProgressStarted = 30;
constexpr std::uint32_t kProgressReady = 50;
constexpr std::uint32_t kProgressProtectedDone = 150;
constexpr std::uint32_t kProgressFreeDone = 250;

class FormatRunner {
public:
    FormatRunner(const DriveServices& services, const DeviceEntry& device, const StepProgress& progress)
        : services_(services), device_(device), progress_(progress) {}

    // Opens, locks, formats, dismounts, unlocks and closes one area's unit.
    AreaFormat formatUnit(const std::string& volume, std::string_view label, std::uint32_t sectors, bool free);
    void progress(std::uint32_t done) {
        if (progress_) progress_(done, kFormatSteps);
    }
    // The failure an area's end comes to.
    DriveFailure failureOf(AreaFormat area, std::string_view step) const;

private:
    const DriveServices& services_;
    const DeviceEntry& device_;
    const StepProgress& progress_;
    std::optional<DeviceFault> lastFault_;
    std::uint32_t lockError_ = 0;
    // How each area's format itself failed (None: it did not get to write, or it succeeded).
    format::FormatError protectedError_ = format::FormatError::None;
    format::FormatError freeError_ = format::FormatError::None;
};

DriveFailure FormatRunner::failureOf(AreaFormat area, std::string_view step) const {
    if (area == AreaFormat::InUse) return DriveFailure::of(Failure::VolumeInUse);
    if (area == AreaFormat::WrongSize) return DriveFailure::of(Failure::NeedsSetup);
    std::optional<DeviceFault> fault = lastFault_;
    if (!fault && lockError_ != 0) fault = systemFault(lockError_);
    DriveFailure failure = DriveFailure::device(std::string(step), fault);
    // The area's own writes failed or did not read back (not its opening or holding).
    const format::FormatError error = step == kStepFormatProtected ? protectedError_ : freeError_;
    if (area == AreaFormat::Failed && (error == format::FormatError::Write || error == format::FormatError::Verify)) {
        failure.written = step == kStepFormatProtected ? WrittenPart::ProtectedArea : WrittenPart::FreeArea;
        // Every command was taken: what failed is the read-back, not a command retried on the way.
        if (error == format::FormatError::Verify) failure.fault.reset();
    }
    // A drive that no longer opens went away during the run.
    if (driveGone(services_, device_)) failure.kind = Failure::DriveGone;
    return failure;
}

AreaFormat FormatRunner::formatUnit(const std::string& volume, std::string_view label, std::uint32_t sectors,
                                    bool free) {
    if (volume.empty()) return AreaFormat::OpenFailed;
    std::unique_ptr<DeviceHandle> opened = services_.opener.openVolume(volume, OpenMode::Commands);
    if (!opened) return AreaFormat::OpenFailed;
    FaultRecordingHandle handle(std::move(opened));
    if (const OpResult locked = handle.lockVolume(); !locked.ok) {  // the handle closes on return
        lockError_ = locked.osError;
        return locked.osError == EBUSY ? AreaFormat::InUse : AreaFormat::Failed;
    }

    CommandContext ctx{handle, services_.clock, services_.config};
    // A file system never declares more sectors than the unit has: a smaller
    // unit means the area table does not describe the drive.
    const std::optional<std::uint32_t> unitSectors = ReadUnitCapacity(ctx);
    if (!unitSectors) {
        lastFault_ = handle.lastFault();
        return AreaFormat::Failed;
    }
    if (*unitSectors < sectors) return AreaFormat::WrongSize;
    const format::FormatResult result =
        sectors < format::kFat32MinSectors
            ? format::TFm_Format::doFormatFAT16SCSIWRITE(ctx, label, sectors, services_.utcOffsetSeconds)
            : format::TFm_Format::doFormatFAT32SCSIWRITE(ctx, label, sectors, services_.utcOffsetSeconds);

    if (free) progress(kProgressFreeDone);
    services_.clock.sleepMs(kVolumeSettleMs);
    handle.dismountVolume();
    handle.unlockVolume();
    if (free) services_.clock.sleepMs(kVolumeSettleMs);
    if (!result.ok()) {
        lastFault_ = handle.lastFault();
        (free ? freeError_ : protectedError_) = result.error;
    }
    return result.ok() ? AreaFormat::Formatted : AreaFormat::Failed;
}

}  // namespace

Outcome<FormatPlan> planFormat(const DriveServices& services, DriveRecord& drive) {
    const DriveSessionLock lock(services, drive.device);
    if (lock.inUse()) return Failure::DriveInUse;
    AreaMap& map = drive.areaMap;
    if (!refreshAreaMap(services, drive.device, map)) {
        DriveFailure gone = DriveFailure::device(std::string(kStepFormatReadAreas));
        gone.kind = Failure::DriveGone;
        return gone;
    }
    if (map.allocationUnit == 0) return DriveFailure::device(std::string(kStepFormatReadAreas));
    if (checkAreaLayout(services, drive.device, map) == LayoutCheck::Disagrees) return Failure::NeedsSetup;
    FormatPlan plan;
    plan.protectedSectors = map.type3.size;
    plan.freeSectors = map.firstAreaStart;
    plan.protectedDue = plan.protectedSectors > 0 && drive.security.areaState == kAreaUnlocked;
    return plan;
}

FormatRun runFormat(const DriveServices& services, const DeviceEntry& device, const SecurityRecord& record,
                    std::uint32_t protectedSectors, std::uint32_t freeSectors, const StepProgress& progress) {
    FormatRun run;
    AreaFormats& areas = run.areas;
    const DriveSessionLock lock(services, device);
    if (lock.inUse()) {
        run.failure = DriveFailure::of(Failure::DriveInUse);
        return run;
    }
    FormatRunner runner(services, device, progress);
    runner.progress(kProgressStarted);
    runner.progress(kProgressReady);

    // Every volume the run formats is tested before the first is written.
    const bool protectedDue = protectedSectors > 0 && record.areaState == kAreaUnlocked;
    const bool freeDue = freeSectors > 0;
    if (protectedDue && volumeInUse(services, device.SecuredDriveName)) {
        areas.protectedArea = AreaFormat::InUse;
        run.failure = DriveFailure::of(Failure::VolumeInUse);
        return run;
    }
    if (freeDue && volumeInUse(services, device.PublicDriveName)) {
        areas.freeArea = AreaFormat::InUse;
        run.failure = DriveFailure::of(Failure::VolumeInUse);
        return run;
    }

    areas.protectedArea = AreaFormat::Skipped;
    if (protectedDue) {
        areas.protectedArea =
            runner.formatUnit(device.SecuredDriveName, format::kProtectedLabel, protectedSectors, false);
        // A unit held open elsewhere stops the run before anything is written: the user closes it and runs again.
        if (areas.protectedArea == AreaFormat::InUse) {
            run.failure = runner.failureOf(areas.protectedArea, kStepFormatProtected);
            return run;
        }
    }
    const bool protectedFailed =
        areas.protectedArea != AreaFormat::Formatted && areas.protectedArea != AreaFormat::Skipped;
    runner.progress(kProgressProtectedDone);

    // The Free Area is formatted even when the Protected Area's format failed.
    areas.freeArea = AreaFormat::Skipped;
    std::optional<DriveFailure> programFileFailure;
    if (freeDue) {
        areas.freeArea = runner.formatUnit(device.PublicDriveName, format::kFreeAreaLabel, freeSectors, true);
        // A Free Area without the program file still works: the format
        // completes and the front end says the file is missing.
        areas.programFilePlaced = areas.freeArea == AreaFormat::Formatted && services.installer != nullptr &&
                                  services.installer->copyProgramFile(device.PublicDriveName, format::kProgramFileName);
        if (!areas.programFilePlaced && areas.freeArea == AreaFormat::Formatted && services.installer != nullptr) {
            // Its writes failed or did not read back: the Free Area may hold half a file, never "completed".
            if (const auto failed = services.installer->lastWriteFailure()) {
                DriveFailure failure = DriveFailure::device(std::string(kStepPlaceProgramFile), failed->fault);
                failure.written = WrittenPart::FreeArea;
                if (driveGone(services, device)) failure.kind = Failure::DriveGone;
                programFileFailure = std::move(failure);
            }
        }
    }
    if (protectedFailed) {
        run.failure = runner.failureOf(areas.protectedArea, kStepFormatProtected);
        return run;
    }
    if (freeDue && areas.freeArea != AreaFormat::Formatted) {
        run.failure = runner.failureOf(areas.freeArea, kStepFormatFree);
        return run;
    }
    if (programFileFailure) {
        run.failure = std::move(programFileFailure);
        return run;
    }
    runner.progress(kFormatSteps);
    return run;
}

Outcome<AreaFormats> formatAreas(const DriveServices& services, DriveRecord& drive, const StepProgress& progress) {
    const DriveSessionLock lock(services, drive.device);
    if (lock.inUse()) return Failure::DriveInUse;
    const Outcome<FormatPlan> plan = planFormat(services, drive);
    if (!plan) return plan.failure();
    FormatRun run =
        runFormat(services, drive.device, drive.security, plan->protectedSectors, plan->freeSectors, progress);
    if (run.failure) return std::move(*run.failure);
    return run.areas;
}

}  // namespace qv
