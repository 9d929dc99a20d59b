/*
 * Runs one division from a timer tick and reports its end. initialData and setTexts fill the
 * fields first; the tick then settles the sizes, packs them into a DivisionJob, hands it to the
 * job that was set or to divideOnVolume, and picks the closing message from the result. A run that
 * never started closes the dialog with Cancel and no message.
 */
#include "setup/TFm_Partition.h"

#include <memory>

namespace qv {

TFm_Partition::TFm_Partition(DialogView& view, Prompter& prompter, const DriveAccess& drive,
                             format::ProgramFileSource* programFile, std::int32_t utcOffsetSeconds)
    : ProgressDialog(view, prompter, drive.clock, kSetupDialogCaption),
      drive_(drive),
      programFile_(programFile),
      utcOffsetSeconds_(utcOffsetSeconds) {}

void TFm_Partition::initialData(const DeviceEntry& device, const SecurityRecord& record, const AreaMap& map,
                                std::uint32_t protectedSectors, std::uint32_t freeSectors) {
    device_ = device;
    record_ = record;
    map_ = map;
    protectedSectors_ = protectedSectors;
    freeSectors_ = freeSectors;
    layOut();
}

void TFm_Partition::setTexts(std::string completed, std::string failed, std::string completedNoProtected,
                             std::string inUse) {
    completed_ = std::move(completed);
    failed_ = std::move(failed);
    completedNoProtected_ = std::move(completedNoProtected);
    inUse_ = std::move(inUse);
}

void TFm_Partition::TimerFormatTimer() {
    // Switched off first, so the division is started once although the bar's updates process
    // events while it runs.
    TimerFormat().disable();
    // The security area's start is the size of the user space. The sizes are settled in the fields
    // themselves, so the accessors afterwards return the pair that was used.
    if (!settleDivision(map_.type5.start, protectedSectors_, freeSectors_)) return finish(ModalResult::Cancel);
    const DivisionJob job{device_,      record_,      map_,        protectedSectors_,
                          freeSectors_, programFile_, configFile_, utcOffsetSeconds_};
    const StepProgress bar = [this](std::uint32_t done, std::uint32_t total) {
        // Multiplied in 64 bits before dividing, so the product cannot overflow: 141 of 282 steps
        // give half of kProgressSteps. A total of 0 leaves the bar empty.
        progress(total == 0 ? 0 : static_cast<std::uint32_t>(std::uint64_t{done} * kProgressSteps / total));
    };
    const DivisionResult ran = job_ ? job_(job, bar) : divideOnVolume(job, bar);
    result_ = ran.run;
    // Must be set before closingText, which reads it to choose between the completion texts.
    programPlaced_ = ran.programFilePlaced;
    if (result_ == SetupRun::NotStarted) return finish(ModalResult::Cancel);

    const bool completed = result_ != SetupRun::Failed;
    const bool noteDue = completed && !programPlaced_ && !programFileNote_.empty();
    if (noteDue && programFileNoteOnCompletion_) {
        tell(closingText(result_) + "\n\n" + programFileNote_);
    } else {
        // The failure text is read only after the job has returned, so a job can still replace it
        // through setFailedText during the run.
        tell(closingText(result_));
        if (noteDue) tell(programFileNote_);
    }
    finish(completed ? ModalResult::Ok : ModalResult::Cancel);
}

DivisionResult TFm_Partition::divideOnVolume(const DivisionJob& job, const StepProgress& progress) {
    // The empty result means NotStarted, as it does when the volume does not open.
    if (device_.DriveName.empty()) return {};
    std::unique_ptr<DeviceHandle> handle = drive_.opener.openVolume(device_.DriveName, OpenMode::Commands);
    if (!handle) return {};
    // The context works on the handle owned above, which therefore has to stay alive until
    // runDivision returns.
    CommandContext ctx{*handle, drive_.clock, drive_.config};
    return runDivision(ctx, job, progress);
}

const std::string& TFm_Partition::closingText(SetupRun run) const {
    switch (run) {
        // The completion that sends the user to the program file only when it is there.
        case SetupRun::Done: return programPlaced_ ? completed_ : completedNoProtected_;
        case SetupRun::DoneWithoutProtectedArea: return completedNoProtected_;
        case SetupRun::NotStarted:
        case SetupRun::Failed: break;
    }
    return failed_;
}

}  // namespace qv
