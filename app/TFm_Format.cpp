/*
 * Runs a format inside a single timer tick and turns its result into one dialog outcome plus the
 * messages that go with it. The caller supplies the drive data and texts first, since the tick
 * reads them, and collects result() afterwards. The services are held by reference and must
 * outlive the dialog.
 */
#include "app/TFm_Format.h"

#include "operations/Format.h"

namespace qv {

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

void TFm_Format::TimerFormatTimer() {
    // Disabled before the long run, so a later tick cannot start a second format.
    TimerFormat().disable();
    const StepProgress bar = [this](std::uint32_t done, std::uint32_t total) {
        // Widened to 64 bits because done times kProgressSteps could overflow 32; 3 of 4 gives
        // three quarters of the steps, and a total of 0 gives 0.
        progress(total == 0 ? 0 : static_cast<std::uint32_t>(std::uint64_t{done} * kProgressSteps / total));
    };
    const FormatRun run = runFormat(services_, device_, record_, protectedSectors_, freeSectors_, bar);
    // Copied before the failure check, so a run that stopped halfway still reports what each area
    // reached.
    result_.protectedArea = run.areas.protectedArea;
    result_.freeArea = run.areas.freeArea;
    result_.programFilePlaced = run.areas.programFilePlaced;
    if (run.failure) {
        switch (run.failure->kind) {
            case Failure::VolumeInUse:
            case Failure::DriveInUse:
                result_.end = FormatEnd::InUse;
                tell(lockFailure_);
                break;
            case Failure::NeedsSetup:
                result_.end = FormatEnd::NeedsSetup;
                tell(needsSetup_);
                break;
            default:
                result_.end = FormatEnd::Failed;
                if (run.failure->kind == Failure::DriveGone && !goneText_.empty()) {
                    tell(goneText_);
                } else {
                    // Calling an empty std::function would throw, hence the fallback to
                    // openFailure_.
                    tell(describe_ ? describe_(*run.failure) : openFailure_);
                }
                break;
        }
        return finish(ModalResult::Cancel);
    }

    // Without a Free Area there is no place for the program file, so no note is due.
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

}  // namespace qv
