#pragma once
// The format progress dialog: formats the areas again on their own units and
// keeps the split and the password. The Protected Area is formatted only
// while it is unlocked; each unit is opened, locked, formatted, dismounted,
// unlocked and closed before the next; the Free Area then receives the
// program file. A Protected Area whose format fails does not keep the Free
// Area from being formatted; the run then ends with that failure. A unit held
// open elsewhere stops the run before anything is written.
#include <cstdint>
#include <string>

#include "app/AppServices.h"
#include "app/Outcomes.h"
#include "areamap/AreaMap.h"
#include "device/DeviceEntry.h"
#include "security/SecurityRecord.h"
#include "setup/ProgressDialog.h"

namespace qv {

inline constexpr const char* kFormatDialogCaption = "Format";
inline constexpr std::uint32_t kVolumeSettleMs = 500;  // wait before dismounting (and after unlocking)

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

    void TimerFormatTimer() override;
    void FormClose() {}
    // What the run did (the run as a whole Failed with both areas NotReached until it has run).
    const FormatOutcome& result() const { return result_; }

private:
    // Opens, locks, formats, dismounts, unlocks and closes one area's unit.
    AreaFormat formatUnit(const std::string& volume, std::string_view label, std::uint32_t sectors, bool free);
    // Tells why the run failed at an area and ends it with Cancel.
    void stop(AreaFormat area);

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
    FormatOutcome result_{FormatEnd::Failed};
};

}  // namespace qv
