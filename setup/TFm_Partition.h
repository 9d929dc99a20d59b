#pragma once
// The setup progress dialog: divides the drive anew. One timer tick sends the
// new area layout, formats the Protected Area and the Free Area through the
// area binding (the Free Area receives the program file), erases the
// Protected Area's security block, so the drive has no password afterwards,
// and writes a fresh area table. Before the layout changes, the table is
// written without a Protected Area: a run stopped in between leaves a drive
// whose table and units disagree, which reads as needing setup.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "areamap/AreaMap.h"
#include "device/CommandContext.h"
#include "device/DeviceEntry.h"
#include "format/ProgramFile.h"
#include "security/SecurityRecord.h"
#include "setup/DriveAccess.h"
#include "setup/ProgressDialog.h"

namespace qv {

inline constexpr const char* kSetupDialogCaption = "Setup Partition";

// How a setup run ended.
enum class SetupRun : std::uint8_t {
    NotStarted,                // the sizes do not fit the drive or its volume did not open: nothing written or told
    Done,                      // divided with a Protected Area (text 1)
    DoneWithoutProtectedArea,  // divided without one (text 3)
    Failed,                    // a step failed (text 2)
};

class TFm_Partition final : public ProgressDialog {
public:
    // programFile: placed on the new Free Area (none when null).
    TFm_Partition(DialogView& view, Prompter& prompter, const DriveAccess& drive,
                  format::ProgramFileSource* programFile, std::int32_t utcOffsetSeconds);

    void initialData(const DeviceEntry& device, const SecurityRecord& record, const AreaMap& map,
                     std::uint32_t protectedSectors, std::uint32_t freeSectors);
    // text 1 completion with a Protected Area, text 2 failure, text 3
    // completion without one, text 4 the volume-in-use text (held only).
    void setTexts(std::string completed, std::string failed, std::string completedNoProtected, std::string inUse);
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
    // Brings P and F back to a pair that fills the user space; false when P is too large.
    bool settleSizes();
    // The steps inside the command session.
    SetupRun runSession(CommandContext& ctx);
    const std::string& closingText(SetupRun run) const;
    // Formats one area; its builder's progress fills kFormatProgressSteps steps of the run from progressBase on.
    bool formatArea(CommandContext& ctx, std::uint32_t sectors, std::uint8_t selector, std::uint32_t progressBase);
    // The slot the run clears: the one the search finds, else the drive's
    // record's; nullopt when neither names one of the eight slots.
    std::optional<std::uint8_t> securitySlot(CommandContext& ctx);
    // Sends the new layout and checks that the Free Area unit shows it (once more when not).
    bool sendLayout(CommandContext& ctx, std::span<const std::uint8_t> layout);
    // Clears the security slot and reads it back (one more write when it is not clear).
    bool clearSecuritySlot(CommandContext& ctx, std::uint8_t slot);
    // Writes the area table and reads it back (one more write on a mismatch).
    bool writeAreaTable(CommandContext& ctx, std::span<const std::uint8_t, kAreaTableBytes> table);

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
    SetupRun result_ = SetupRun::NotStarted;
};

}  // namespace qv
