#include "setup/DivisionRun.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "device/Transport.h"
#include "device/VendorCommands.h"
#include "security/SecurityBlockCodec.h"
#include "security/SecurityStore.h"
#include "setup/FormatBindings.h"
#include "setup/SetupRecords.h"
#include "setup/SplitRule.h"

namespace qv {

namespace {
// The run's progress between its steps, of kDivisionSteps; each format fills
// kFormatProgressSteps from its base.
constexpr std::uint32_t kProgressLayoutSent = 10;
constexpr std::uint32_t kProgressBeforeFormats = 20;
constexpr std::uint32_t kProgressProtectedBase = 50;
constexpr std::uint32_t kProgressFreeBase = 150;
constexpr std::uint32_t kProgressFormatsDone = 250;
constexpr std::uint32_t kFormatProgressSteps = 100;

class Division {
public:
    Division(CommandContext& ctx, const DivisionJob& job, const StepProgress& progress)
        : ctx_(ctx), job_(job), progress_(progress), set_(job.device.CommandSetIndex) {}

    SetupRun run();
    bool programPlaced() const { return programPlaced_; }
    WrittenPart written() const { return written_; }
    bool notKept() const { return notKept_; }

private:
    void progress(std::uint32_t done) {
        if (progress_) progress_(done, kDivisionSteps);
    }
    bool formatArea(std::uint32_t sectors, std::uint8_t selector, std::uint32_t progressBase);
    std::optional<std::uint8_t> securitySlot();
    bool sendLayout(std::span<const std::uint8_t> layout);
    bool clearSecuritySlot(std::uint8_t slot);
    bool writeAreaTable(std::span<const std::uint8_t, kAreaTableBytes> table);

    CommandContext& ctx_;
    const DivisionJob& job_;
    const StepProgress& progress_;
    std::uint8_t set_;
    bool programPlaced_ = false;
    WrittenPart written_ = WrittenPart::None;  // the part the current (or last) write is for
    bool notKept_ = false;                     // that part's writes were taken but did not read back
};

// The write order keeps every stop between two commands safe: until the last
// step the area table names no Protected Area, so a drive stopped after the
// new layout (whose Free Area unit is then smaller than the table says) reads
// as needing setup, and one stopped before it still works as it did. The
// password goes before the table that makes the new split valid, so an old
// password never opens the new Protected Area.
SetupRun Division::run() {
    const AreaMap& map = job_.map;
    const std::uint32_t user = map.type5.start;
    const Tag4& signature = ctx_.config.vendorSignature;
    const auto table = buildSetupTableSector(signature, map.capacity, user, map.type5.size, job_.protectedSectors);
    const auto layout = buildSetupLayout(map.capacity, user, map.type5.size, job_.protectedSectors, job_.freeSectors);
    if (layout.empty()) return SetupRun::Failed;

    // Everything that can be known before the first write: a security slot to
    // clear, and the table as it is, put back when the controller refuses the layout.
    const std::optional<std::uint8_t> slot = securitySlot();
    if (!slot) return SetupRun::Failed;
    // A table the drive does not give (the damage this setup repairs) has nothing to put back.
    std::array<std::uint8_t, kAreaTableBytes> before{};
    const bool haveBefore = ReadAreaTableSector(ctx_, before, before.size(), set_);

    progress(kProgressLayoutSent);
    const auto unsplit = buildSetupTableSector(signature, map.capacity, user, map.type5.size, 0);
    if (!writeAreaTable(unsplit)) return SetupRun::Failed;
    // The formats address the areas by the new layout; without it they would land in the old one.
    if (!sendLayout(layout)) {
        const bool layoutNotKept = notKept_;
        if (haveBefore) writeAreaTable(before);  // the old split stands (should it not, the units tell it apart)
        written_ = WrittenPart::AreaLayout;      // what failed, whatever the putting back did
        notKept_ = layoutNotKept;
        return SetupRun::Failed;
    }
    progress(kProgressBeforeFormats);
    progress(kProgressProtectedBase);
    if (job_.protectedSectors > 0 &&
        !formatArea(job_.protectedSectors, format::kProtectedAreaSelector, kProgressProtectedBase)) {
        return SetupRun::Failed;
    }
    progress(kProgressFreeBase);
    if (job_.freeSectors > 0 && !formatArea(job_.freeSectors, format::kFreeAreaSelector, kProgressFreeBase)) {
        return SetupRun::Failed;
    }
    progress(kProgressFormatsDone);
    if (!clearSecuritySlot(*slot)) return SetupRun::Failed;
    if (!writeAreaTable(table)) return SetupRun::Failed;
    progress(kDivisionSteps);
    return job_.protectedSectors == 0 ? SetupRun::DoneWithoutProtectedArea : SetupRun::Done;
}

bool Division::writeAreaTable(std::span<const std::uint8_t, kAreaTableBytes> table) {
    written_ = WrittenPart::AreaTable;
    notKept_ = false;
    // Read back: a write the drive took but did not keep is written once more, then a failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!WriteAreaTableSector(ctx_, table, set_)) return false;
        std::array<std::uint8_t, kAreaTableBytes> back{};
        if (!ReadAreaTableSector(ctx_, back, back.size(), set_)) return false;
        if (std::equal(back.begin(), back.end(), table.begin())) return true;
    }
    notKept_ = true;
    return false;
}

bool Division::sendLayout(std::span<const std::uint8_t> layout) {
    written_ = WrittenPart::AreaLayout;
    notKept_ = false;
    // The Free Area unit shows the new split once the controller has taken it;
    // a unit that does not tell its size is not checked.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!SetAreaLayout(ctx_, layout, static_cast<std::uint16_t>(layout.size()), set_)) return false;
        const std::optional<std::uint32_t> freeUnit = ReadUnitCapacity(ctx_);
        if (!freeUnit || *freeUnit == job_.freeSectors) return true;
    }
    notKept_ = true;
    return false;
}

bool Division::clearSecuritySlot(std::uint8_t slot) {
    written_ = WrittenPart::SecurityBlock;
    notKept_ = false;
    const SecurityBlock zeros{};
    // Read back: an old password left in its slot would open the new Protected Area.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!WriteSecurityBlock(ctx_, zeros, slot, set_)) return false;
        std::array<std::uint8_t, kSecuritySlotCount * kSecurityBlockBytes> slots{};
        if (!ReadSecuritySlots(ctx_, slots, set_)) return false;
        const auto cleared = std::span(slots).subspan(std::size_t{slot} * kSecurityBlockBytes, kSecurityBlockBytes);
        if (std::all_of(cleared.begin(), cleared.end(), [](std::uint8_t b) { return b == 0; })) return true;
    }
    notKept_ = true;
    return false;
}

bool Division::formatArea(std::uint32_t sectors, std::uint8_t selector, std::uint32_t progressBase) {
    written_ = selector == format::kProtectedAreaSelector ? WrittenPart::ProtectedArea : WrittenPart::FreeArea;
    format::FormatOptions options;
    options.utcOffsetSeconds = job_.utcOffsetSeconds;
    options.progress = [this, progressBase](std::uint32_t done, std::uint32_t total) {
        progress(progressBase + (total == 0 ? 0 : done * kFormatProgressSteps / total));
    };
    options.programFile = job_.programFile;
    options.configFile = job_.configFile;
    const std::string_view label =
        selector == format::kProtectedAreaSelector ? format::kProtectedLabel : format::kFreeAreaLabel;
    const format::FormatResult result =
        sectors < format::kFat32MinSectors
            ? format::TFm_Partition::doFormatFAT16(ctx_, job_.device, label, sectors, selector, options)
            : format::TFm_Partition::doFormatFAT32(ctx_, job_.device, label, 0, sectors, selector, options);
    if (selector == format::kFreeAreaSelector) programPlaced_ = job_.programFile != nullptr && result.ok();
    notKept_ = result.error == format::FormatError::Verify;
    // A program file that cannot be copied leaves a working volume behind; only the format counts.
    return result.ok() || result.error == format::FormatError::ProgramFile;
}

std::optional<std::uint8_t> Division::securitySlot() {
    SecurityBlock scratch{};
    const std::uint8_t found = FindSecurityBlock(ctx_, kSecurityBlockTag, scratch, set_);
    if (found != 0 && found < kSecuritySlotCount) return found;
    // The search gave no slot, or slot 0: the drive's record names the slot instead.
    if (job_.record.slotIndex < kSecuritySlotCount) return job_.record.slotIndex;
    if (found < kSecuritySlotCount) return found;
    return std::nullopt;  // no slot at all: nothing is written outside the eight slots
}

}  // namespace

bool settleDivision(std::uint32_t user, std::uint32_t& protectedSectors, std::uint32_t& freeSectors) {
    if (protectedSectors > user) return false;
    if (static_cast<std::uint64_t>(protectedSectors) + freeSectors != user) {
        // The smaller of the two stays; the larger is derived from it.
        if (freeSectors > protectedSectors) {
            freeSectors = user - protectedSectors;
        } else if (freeSectors <= user) {
            protectedSectors = user - freeSectors;
        } else {
            return false;
        }
    }
    if (freeSectors < kMinFreeAreaSectors) {
        if (user < kMinFreeAreaSectors) return false;
        freeSectors = kMinFreeAreaSectors;
        protectedSectors = user - freeSectors;
    }
    return true;
}

DivisionResult runDivision(CommandContext& ctx, const DivisionJob& job, const StepProgress& progress) {
    Division division(ctx, job, progress);
    RunHandshake(ctx, job.device, kSessionOpen);
    const SetupRun run = division.run();
    RunHandshake(ctx, job.device, kSessionClose);
    const bool failed = run == SetupRun::Failed;
    return {run, division.programPlaced(), failed ? division.written() : WrittenPart::None,
            failed && division.notKept()};
}

}  // namespace qv
