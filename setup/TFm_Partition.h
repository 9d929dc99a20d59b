#pragma once
// The setup progress dialog: divides the drive anew (setup/DivisionRun.h) in
// one timer tick, its progress on the dialog's bar, and tells how the run
// ended. The run itself is the dialog's job: by default the division on the
// drive's own volume; a front end may hand it a job of its own (the drive
// operation, which takes the drive and checks it first).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "areamap/AreaMap.h"
#include "device/CommandContext.h"
#include "device/DeviceEntry.h"
#include "format/ProgramFile.h"
#include "frontend/ProgressDialog.h"
#include "security/SecurityRecord.h"
#include "setup/DivisionRun.h"
#include "setup/DriveAccess.h"

namespace qv {

inline constexpr const char* kSetupDialogCaption = "Setup Partition";

class TFm_Partition final : public ProgressDialog {
public:
    // programFile: placed on the new Free Area (none when null).
    TFm_Partition(DialogView& view, Prompter& prompter, const DriveAccess& drive,
                  format::ProgramFileSource* programFile, std::int32_t utcOffsetSeconds);

    void initialData(const DeviceEntry& device, const SecurityRecord& record, const AreaMap& map,
                     std::uint32_t protectedSectors, std::uint32_t freeSectors);
    // The run the timer starts, given the settled job and the bar's progress;
    // without one the dialog opens the drive's volume and divides it.
    using Job = std::function<DivisionResult(const DivisionJob& job, const StepProgress& progress)>;
    void setJob(Job job) { job_ = std::move(job); }
    // text 1 completion with a Protected Area, text 2 failure, text 3
    // completion without one, text 4 the volume-in-use text (held only).
    void setTexts(std::string completed, std::string failed, std::string completedNoProtected, std::string inUse);
    // The failure's text alone (a job that knows what failed, before it returns).
    void setFailedText(std::string failed) { failed_ = std::move(failed); }
    // Told after the completion when the new Free Area did not receive the
    // program file; the completion then is text 3, which names no program file.
    // onCompletion: the note ends the completion's own message (the window's
    // single closing box); else it is a message of its own (the command line's warning).
    void setProgramFileNote(std::string note, bool onCompletion) {
        programFileNote_ = std::move(note);
        programFileNoteOnCompletion_ = onCompletion;
    }
    // The drive configuration placed beside the program file (none when null).
    void setConfigFile(format::ProgramFileSource* configFile) { configFile_ = configFile; }

    void TimerFormatTimer() override;
    void FormClose() {}
    // What the run ended with (NotStarted until it has run).
    SetupRun result() const { return result_; }
    // The new Free Area received the program file.
    bool programFilePlaced() const { return programPlaced_; }

    std::uint32_t protectedSectors() const { return protectedSectors_; }
    std::uint32_t freeSectors() const { return freeSectors_; }

private:
    const std::string& closingText(SetupRun run) const;
    // The default job: the drive's volume opened for commands; NotStarted when it does not open.
    DivisionResult divideOnVolume(const DivisionJob& job, const StepProgress& progress);

    DriveAccess drive_;
    format::ProgramFileSource* programFile_;
    format::ProgramFileSource* configFile_ = nullptr;
    std::int32_t utcOffsetSeconds_;
    DeviceEntry device_;
    SecurityRecord record_;
    AreaMap map_;
    std::uint32_t protectedSectors_ = 0;
    std::uint32_t freeSectors_ = 0;
    std::string completed_;
    std::string failed_;
    std::string completedNoProtected_;
    std::string inUse_;
    std::string programFileNote_;
    bool programFileNoteOnCompletion_ = false;
    bool programPlaced_ = false;
    Job job_;
    SetupRun result_ = SetupRun::NotStarted;
};

}  // namespace qv
