#pragma once
// The format progress dialog: runs the format (operations/Format.h) in one
// timer tick, its progress on the dialog's bar, and tells how it ended.
#include <cstdint>
#include <functional>
#include <string>

#include "app/AppServices.h"
#include "app/Outcomes.h"
#include "areamap/AreaMap.h"
#include "device/DeviceEntry.h"
#include "frontend/ProgressDialog.h"
#include "operations/DriveFailure.h"
#include "security/SecurityRecord.h"

namespace qv {

inline constexpr const char* kFormatDialogCaption = "Format";

class TFm_Format final : public ProgressDialog {
public:
    TFm_Format(DialogView& view, Prompter& prompter, const AppServices& services);

    void initialData(const DeviceEntry& device, const SecurityRecord& record, const AreaMap& map,
                     std::uint32_t protectedSectors, std::uint32_t freeSectors);
    void setTexts(std::string lockFailure, std::string openFailure, std::string completion);
    // Told when a unit is smaller than the area table gives.
    void setNeedsSetupText(std::string text);
    // Told after the completion when the Free Area did not receive the program
    // file. onCompletion: the note ends the completion's own message (the
    // window's single closing box); else it is a message of its own.
    void setProgramFileNote(std::string note, bool onCompletion) {
        programFileNote_ = std::move(note);
        programFileNoteOnCompletion_ = onCompletion;
    }
    // Told instead of the open failure when the drive went away during the run.
    void setGoneText(std::string gone) { goneText_ = std::move(gone); }
    // Tells a device error with its detail (the open failure text when none is set).
    void setFailureText(std::function<std::string(const DriveFailure&)> describe) { describe_ = std::move(describe); }

    void TimerFormatTimer() override;
    void FormClose() {}
    // What the run did (the run as a whole Failed with both areas NotReached until it has run).
    const FormatOutcome& result() const { return result_; }

private:
    const AppServices& services_;
    DeviceEntry device_;
    SecurityRecord record_;
    AreaMap map_;
    std::uint32_t protectedSectors_ = 0;
    std::uint32_t freeSectors_ = 0;
    std::string lockFailure_;
    std::string openFailure_;
    std::string completion_;
    std::string needsSetup_;
    std::string programFileNote_;
    bool programFileNoteOnCompletion_ = false;
    std::string goneText_;
    std::function<std::string(const DriveFailure&)> describe_;
    FormatOutcome result_{FormatEnd::Failed};
};

}  // namespace qv
