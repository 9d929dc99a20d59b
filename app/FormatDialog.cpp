/*
 * Runs a whole format inside one timer event: it tests the volumes for use, formats the Protected
 * Area, then the Free Area, places the program file and tells the user how it ended. The run works
 * on the copies and texts stored by initialData and the setters, so those calls come before the
 * timer fires. Each area's outcome goes into result_ as it becomes known, and every ending passes
 * through finish, either from stop or at the end of the run.
 */
#include "app/FormatDialog.h"

#include <cerrno>

#include "operations/DriveSession.h"
#include "device/Transport.h"
#include "device/VendorCommands.h"
#include "format/DirectoryEntries.h"
#include "setup/FormatBindings.h"

namespace qv {

namespace {
// The run's progress between its steps, of kProgressSteps.
constexpr std::uint32_t kProgressStarted = 30;
constexpr std::uint32_t kProgressReady = 50;
constexpr std::uint32_t kProgressProtectedDone = 150;
// Reported from inside formatUnit, before the waits and the dismount that follow the Free Area's
// format.
constexpr std::uint32_t kProgressFreeDone = 250;
}  // namespace

TFm_Format::TFm_Format(DialogView& view, Prompter& prompter, const AppServices& services)
    : ProgressDialog(view, prompter, services.clock, kFormatDialogCaption), services_(services) {}

void TFm_Format::initialData(const DeviceEntry& device, const SecurityRecord& record, const AreaMap& map,
                             std::uint32_t protectedSectors, std::uint32_t freeSectors) {
    device_ = device;
    record_ = record;
    map_ = map;
    protectedSectors_ = protectedSectors;
    freeSectors_ = freeSectors;
    layOut();
}

void TFm_Format::setTexts(std::string lockFailure, std::string openFailure, std::string completion) {
    lockFailure_ = std::move(lockFailure);
    openFailure_ = std::move(openFailure);
    completion_ = std::move(completion);
}

void TFm_Format::setNeedsSetupText(std::string text) { needsSetup_ = std::move(text); }

// Turns an area's failure into the run's end and one message. It leaves the per-area fields of
// result_ alone, so callers fill those in first.
void TFm_Format::stop(AreaFormat area) {
    switch (area) {
        case AreaFormat::InUse:
            result_.end = FormatEnd::InUse;
            tell(lockFailure_);
            break;
        case AreaFormat::WrongSize:
            result_.end = FormatEnd::NeedsSetup;
            tell(needsSetup_);
            break;
        default: {
            result_.end = FormatEnd::Failed;
            // The drive is tried again only when a text for a lost drive was set; a volume that no
            // longer opens then selects that text over the open failure.
            const bool gone = !goneText_.empty() && !services_.opener.openVolume(device_.DriveName, OpenMode::Commands);
            tell(gone ? goneText_ : openFailure_);
            break;
        }
    }
    finish(ModalResult::Cancel);
}

void TFm_Format::TimerFormatTimer() {
    // The run is a single pass, so the timer is stopped before any work to keep it from starting a
    // second one.
    TimerFormat().disable();
    progress(kProgressStarted);
    progress(kProgressReady);

    // Every volume the run formats is tested before the first is written.
    const bool protectedDue = protectedSectors_ > 0 && record_.areaState == kAreaUnlocked;
    const bool freeDue = freeSectors_ > 0;
    if (protectedDue && volumeInUse(services_, device_.SecuredDriveName)) {
        result_.protectedArea = AreaFormat::InUse;
        return stop(AreaFormat::InUse);
    }
    if (freeDue && volumeInUse(services_, device_.PublicDriveName)) {
        result_.freeArea = AreaFormat::InUse;
        return stop(AreaFormat::InUse);
    }

    // Skipped is set only after both tests, so a run stopped by a busy Free Area does not report
    // the Protected Area as passed over.
    result_.protectedArea = AreaFormat::Skipped;
    if (protectedDue) {
        result_.protectedArea = formatUnit(device_.SecuredDriveName, format::kProtectedLabel, protectedSectors_, false);
        // A unit held open elsewhere stops the run before anything is written: the user closes it and runs again.
        if (result_.protectedArea == AreaFormat::InUse) return stop(result_.protectedArea);
    }
    // Skipped is no failure: a locked Protected Area, or one of 0 sectors, still lets the run end
    // as Done. A real failure is only remembered here and told after the Free Area's turn.
    const bool protectedFailed =
        result_.protectedArea != AreaFormat::Formatted && result_.protectedArea != AreaFormat::Skipped;
    progress(kProgressProtectedDone);

    // The Free Area is formatted even when the Protected Area's format failed.
    result_.freeArea = AreaFormat::Skipped;
    if (freeDue) {
        // The copy comes after formatUnit has returned, because only then is the volume unlocked
        // and its handle closed; the installer needs the volume for itself.
        result_.freeArea = formatUnit(device_.PublicDriveName, format::kFreeAreaLabel, freeSectors_, true);
        // A Free Area without the program file still works: the format completes
        // and the note below says the file is missing.
        result_.programFilePlaced =
            result_.freeArea == AreaFormat::Formatted && services_.installer != nullptr &&
            services_.installer->copyProgramFile(device_.PublicDriveName, format::kProgramFileName);
    }
    // When both areas failed, the Protected Area's failure is the one told; result_ still holds
    // both.
    if (protectedFailed) return stop(result_.protectedArea);
    if (freeSectors_ > 0 && result_.freeArea != AreaFormat::Formatted) return stop(result_.freeArea);

    progress(kProgressSteps);
    const bool noteDue = freeSectors_ > 0 && !result_.programFilePlaced && !programFileNote_.empty();
    if (noteDue && programFileNoteOnCompletion_) {
        tell(completion_ + "\n\n" + programFileNote_);
    } else {
        tell(completion_);
        if (noteDue) tell(programFileNote_);
    }
    result_.end = FormatEnd::Done;
    finish(ModalResult::Ok);
}

AreaFormat TFm_Format::formatUnit(const std::string& volume, std::string_view label, std::uint32_t sectors, bool free) {
    if (volume.empty()) return AreaFormat::OpenFailed;
    std::unique_ptr<DeviceHandle> handle = services_.opener.openVolume(volume, OpenMode::Commands);
    if (!handle) return AreaFormat::OpenFailed;
    // EBUSY means another program holds the volume, which the user can resolve; any other lock
    // error counts as a failed format.
    if (const OpResult locked = handle->lockVolume(); !locked.ok) {  // the handle closes on return
        return locked.osError == EBUSY ? AreaFormat::InUse : AreaFormat::Failed;
    }

    CommandContext ctx{*handle, services_.clock, services_.config};
    // A file system never declares more sectors than the unit has: a smaller
    // unit means the area table does not describe the drive.
    const std::optional<std::uint32_t> unitSectors = ReadUnitCapacity(ctx);
    if (!unitSectors) return AreaFormat::Failed;
    // With 200000 sectors in the area table and 180000 reported by the unit, this returns before
    // anything is written. A larger unit passes, and the file system still gets the table's size.
    if (*unitSectors < sectors) return AreaFormat::WrongSize;
    // One sector below kFat32MinSectors still gives FAT16; exactly that many gives FAT32.
    const format::FormatResult result =
        sectors < format::kFat32MinSectors
            ? format::TFm_Format::doFormatFAT16SCSIWRITE(ctx, label, sectors, services_.utcOffsetSeconds)
            : format::TFm_Format::doFormatFAT32SCSIWRITE(ctx, label, sectors, services_.utcOffsetSeconds);

    if (free) progress(kProgressFreeDone);
    // These steps run after a failed format too, so the volume does not stay locked. The dismount
    // comes while the lock is still held, and the format's own result is returned at the end.
    services_.clock.sleepMs(kVolumeSettleMs);
    handle->dismountVolume();
    handle->unlockVolume();
    if (free) services_.clock.sleepMs(kVolumeSettleMs);
    handle.reset();
    return result.ok() ? AreaFormat::Formatted : AreaFormat::Failed;
}

}  // namespace qv
