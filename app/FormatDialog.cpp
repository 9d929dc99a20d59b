#include "app/FormatDialog.h"

#include "device/VendorCommands.h"
#include "format/DirectoryEntries.h"
#include "setup/FormatBindings.h"

namespace qv {

namespace {
constexpr int kProgressStarted = 30;
constexpr int kProgressReady = 50;
constexpr int kProgressProtectedDone = 150;
constexpr int kProgressFreeDone = 250;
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

void TFm_Format::fail(const std::string& text) {
    tell(text);
    finish(ModalResult::Cancel);
}

void TFm_Format::TimerFormatTimer() {
    TimerFormat().disable();
    progress(kProgressStarted);
    progress(kProgressReady);

    if (protectedSectors_ > 0 && record_.areaState == kAreaUnlocked) {
        const AreaOutcome outcome = formatUnit(device_.SecuredDriveName, format::kProtectedLabel, protectedSectors_, false);
        if (outcome == AreaOutcome::LockFailed) return fail(lockFailure_);
        if (outcome != AreaOutcome::Formatted) return fail(openFailure_);
    }
    progress(kProgressProtectedDone);

    if (freeSectors_ > 0) {
        const AreaOutcome outcome = formatUnit(device_.PublicDriveName, format::kFreeAreaLabel, freeSectors_, true);
        if (outcome == AreaOutcome::LockFailed) return fail(lockFailure_);
        if (outcome != AreaOutcome::Formatted) return fail(openFailure_);
        // A Free Area without the program file still works; the copy's outcome is not reported.
        if (services_.installer != nullptr) {
            services_.installer->copyProgramFile(device_.PublicDriveName, format::kProgramFileName);
        }
    }

    progress(kProgressComplete);
    tell(completion_);
    finish(ModalResult::Ok);
}

TFm_Format::AreaOutcome TFm_Format::formatUnit(const std::string& volume, std::string_view label,
                                               std::uint32_t sectors, bool free) {
    if (volume.empty()) return AreaOutcome::OpenFailed;
    std::unique_ptr<DeviceHandle> handle = services_.opener.openVolume(volume, OpenMode::Commands);
    if (!handle) return AreaOutcome::OpenFailed;
    if (!handle->lockVolume().ok) return AreaOutcome::LockFailed;  // the handle closes on return

    CommandContext ctx{*handle, services_.clock, services_.config};
    const format::FormatResult result =
        sectors < format::kFat32MinSectors
            ? format::TFm_Format::doFormatFAT16SCSIWRITE(ctx, label, sectors, services_.utcOffsetSeconds)
            : format::TFm_Format::doFormatFAT32SCSIWRITE(ctx, label, sectors, services_.utcOffsetSeconds);

    if (free) progress(kProgressFreeDone);
    services_.clock.sleepMs(kVolumeSettleMs);
    handle->dismountVolume();
    handle->unlockVolume();
    if (free) services_.clock.sleepMs(kVolumeSettleMs);
    handle.reset();
    return result.ok() ? AreaOutcome::Formatted : AreaOutcome::FormatFailed;
}

}  // namespace qv
