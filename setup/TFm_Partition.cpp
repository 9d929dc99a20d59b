#include "setup/TFm_Partition.h"

#include <algorithm>
#include <array>

#include "device/Transport.h"
#include "device/VendorCommands.h"
#include "security/SecurityBlockCodec.h"
#include "security/SecurityStore.h"
#include "setup/FormatBindings.h"
#include "setup/SetupRecords.h"
#include "setup/SplitRule.h"

namespace qv {

namespace {
// The run's progress between its steps, of kProgressSteps; each format fills
// kFormatProgressSteps from its base.
constexpr std::uint32_t kProgressLayoutSent = 10;
constexpr std::uint32_t kProgressBeforeFormats = 20;
constexpr std::uint32_t kProgressProtectedBase = 50;
constexpr std::uint32_t kProgressFreeBase = 150;
constexpr std::uint32_t kProgressFormatsDone = 250;
constexpr std::uint32_t kFormatProgressSteps = 100;
}  // namespace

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

bool TFm_Partition::settleSizes() {
    const std::uint32_t user = map_.type5.start;
    if (protectedSectors_ > user) return false;
    if (static_cast<std::uint64_t>(protectedSectors_) + freeSectors_ != user) {
        // The smaller of the two stays; the larger is derived from it.
        if (freeSectors_ > protectedSectors_) {
            freeSectors_ = user - protectedSectors_;
        } else if (freeSectors_ <= user) {
            protectedSectors_ = user - freeSectors_;
        } else {
            return false;
        }
    }
    if (freeSectors_ < kMinFreeAreaSectors) {
        if (user < kMinFreeAreaSectors) return false;
        freeSectors_ = kMinFreeAreaSectors;
        protectedSectors_ = user - freeSectors_;
    }
    return true;
}

void TFm_Partition::TimerFormatTimer() {
    TimerFormat().disable();
    if (!settleSizes()) return finish(ModalResult::Cancel);
    std::unique_ptr<DeviceHandle> handle = drive_.opener.openVolume(device_.DriveName, OpenMode::Commands);
    if (device_.DriveName.empty() || !handle) return finish(ModalResult::Cancel);
    CommandContext ctx{*handle, drive_.clock, drive_.config};

    RunHandshake(ctx, device_, kSessionOpen);
    result_ = runSession(ctx);
    RunHandshake(ctx, device_, kSessionClose);
    handle.reset();

    const bool completed = result_ != SetupRun::Failed;
    const bool noteDue = completed && !programPlaced_ && !programFileNote_.empty();
    if (noteDue && programFileNoteOnCompletion_) {
        tell(closingText(result_) + "\n\n" + programFileNote_);
    } else {
        tell(closingText(result_));
        if (noteDue) tell(programFileNote_);
    }
    finish(completed ? ModalResult::Ok : ModalResult::Cancel);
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

// The write order keeps every stop between two commands safe: until the last
// step the area table names no Protected Area, so a drive stopped after the
// new layout (whose Free Area unit is then smaller than the table says) reads
// as needing setup, and one stopped before it still works as it did. The
// password goes before the table that makes the new split valid, so an old
// password never opens the new Protected Area.
SetupRun TFm_Partition::runSession(CommandContext& ctx) {
    const std::uint8_t set = device_.CommandSetIndex;
    const std::uint32_t user = map_.type5.start;
    const Tag4& signature = drive_.config.vendorSignature;
    const auto table = buildSetupTableSector(signature, map_.capacity, user, map_.type5.size, protectedSectors_);
    const auto layout = buildSetupLayout(map_.capacity, user, map_.type5.size, protectedSectors_, freeSectors_);
    if (layout.empty()) return SetupRun::Failed;

    // Everything that can be known before the first write: a security slot to
    // clear, and the table as it is, put back when the controller refuses the layout.
    const std::optional<std::uint8_t> slot = securitySlot(ctx);
    if (!slot) return SetupRun::Failed;
    // A table the drive does not give (the damage this setup repairs) has nothing to put back.
    std::array<std::uint8_t, kAreaTableBytes> before{};
    const bool haveBefore = ReadAreaTableSector(ctx, before, before.size(), set);

    progress(kProgressLayoutSent);
    const auto unsplit = buildSetupTableSector(signature, map_.capacity, user, map_.type5.size, 0);
    if (!writeAreaTable(ctx, unsplit)) return SetupRun::Failed;
    // The formats address the areas by the new layout; without it they would land in the old one.
    if (!sendLayout(ctx, layout)) {
        if (haveBefore) writeAreaTable(ctx, before);  // the old split stands (should it not, the units tell it apart)
        return SetupRun::Failed;
    }
    progress(kProgressBeforeFormats);
    progress(kProgressProtectedBase);
    if (protectedSectors_ > 0 &&
        !formatArea(ctx, protectedSectors_, format::kProtectedAreaSelector, kProgressProtectedBase)) {
        return SetupRun::Failed;
    }
    progress(kProgressFreeBase);
    if (freeSectors_ > 0 && !formatArea(ctx, freeSectors_, format::kFreeAreaSelector, kProgressFreeBase)) {
        return SetupRun::Failed;
    }
    progress(kProgressFormatsDone);
    if (!clearSecuritySlot(ctx, *slot)) return SetupRun::Failed;
    if (!writeAreaTable(ctx, table)) return SetupRun::Failed;
    progress(kProgressSteps);
    return protectedSectors_ == 0 ? SetupRun::DoneWithoutProtectedArea : SetupRun::Done;
}

bool TFm_Partition::writeAreaTable(CommandContext& ctx, std::span<const std::uint8_t, kAreaTableBytes> table) {
    const std::uint8_t set = device_.CommandSetIndex;
    // Read back: a write the drive took but did not keep is written once more, then a failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!WriteAreaTableSector(ctx, table, set)) return false;
        std::array<std::uint8_t, kAreaTableBytes> back{};
        if (!ReadAreaTableSector(ctx, back, back.size(), set)) return false;
        if (std::equal(back.begin(), back.end(), table.begin())) return true;
    }
    return false;
}

bool TFm_Partition::sendLayout(CommandContext& ctx, std::span<const std::uint8_t> layout) {
    const std::uint8_t set = device_.CommandSetIndex;
    // The Free Area unit shows the new split once the controller has taken it;
    // a unit that does not tell its size is not checked.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!SetAreaLayout(ctx, layout, static_cast<std::uint16_t>(layout.size()), set)) return false;
        const std::optional<std::uint32_t> freeUnit = ReadUnitCapacity(ctx);
        if (!freeUnit || *freeUnit == freeSectors_) return true;
    }
    return false;
}

bool TFm_Partition::clearSecuritySlot(CommandContext& ctx, std::uint8_t slot) {
    const std::uint8_t set = device_.CommandSetIndex;
    const SecurityBlock zeros{};
    // Read back: an old password left in its slot would open the new Protected Area.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!WriteSecurityBlock(ctx, zeros, slot, set)) return false;
        std::array<std::uint8_t, kSecuritySlotCount * kSecurityBlockBytes> slots{};
        if (!ReadSecuritySlots(ctx, slots, set)) return false;
        const auto cleared = std::span(slots).subspan(std::size_t{slot} * kSecurityBlockBytes, kSecurityBlockBytes);
        if (std::all_of(cleared.begin(), cleared.end(), [](std::uint8_t b) { return b == 0; })) return true;
    }
    return false;
}

bool TFm_Partition::formatArea(CommandContext& ctx, std::uint32_t sectors, std::uint8_t selector,
                               std::uint32_t progressBase) {
    format::FormatOptions options;
    options.utcOffsetSeconds = utcOffsetSeconds_;
    options.progress = [this, progressBase](std::uint32_t done, std::uint32_t total) {
        progress(progressBase + (total == 0 ? 0 : done * kFormatProgressSteps / total));
    };
    options.programFile = programFile_;
    options.configFile = configFile_;
    const std::string_view label =
        selector == format::kProtectedAreaSelector ? format::kProtectedLabel : format::kFreeAreaLabel;
    const format::FormatResult result =
        sectors < format::kFat32MinSectors
            ? format::TFm_Partition::doFormatFAT16(ctx, device_, label, sectors, selector, options)
            : format::TFm_Partition::doFormatFAT32(ctx, device_, label, 0, sectors, selector, options);
    if (selector == format::kFreeAreaSelector) programPlaced_ = programFile_ != nullptr && result.ok();
    // A program file that cannot be copied leaves a working volume behind; only the format counts.
    return result.ok() || result.error == format::FormatError::ProgramFile;
}

std::optional<std::uint8_t> TFm_Partition::securitySlot(CommandContext& ctx) {
    SecurityBlock scratch{};
    const std::uint8_t found = FindSecurityBlock(ctx, kSecurityBlockTag, scratch, device_.CommandSetIndex);
    if (found != 0 && found < kSecuritySlotCount) return found;
    // The search gave no slot, or slot 0: the drive's record names the slot instead.
    if (record_.slotIndex < kSecuritySlotCount) return record_.slotIndex;
    if (found < kSecuritySlotCount) return found;
    return std::nullopt;  // no slot at all: nothing is written outside the eight slots
}

}  // namespace qv
