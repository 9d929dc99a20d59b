// Dividing the drive anew and formatting its areas, through the Setup Area
// and Format Disk pages.
#include "app/StatusSizes.h"
#include "cli/CliRun.h"
#include "device/VendorCommands.h"
#include "cli/ExitCodes.h"
#include "cli/JsonText.h"
#include "cli/SizeChoice.h"

namespace qv::cli {

namespace {

std::ostream& notes(CliRun& run) { return run.options.json ? run.err : run.out; }

std::optional<std::uint64_t> wholeMegabytes(std::uint32_t sectors) { return sectors / kSectorsPerMiB; }

}  // namespace

int setupDrive(CliRun& run) {
    const bool protectedGiven = run.options.protectedSize.has_value();
    const std::string sizeText = protectedGiven ? *run.options.protectedSize : run.options.freeSize.value_or("");
    const std::optional<std::uint32_t> sectors = parseSizeSectors(sizeText);
    if (!sectors) {
        run.err << "quenvault-cli: \"" << sizeText << "\" is not a size (examples: 2G, 512MiB, 6144M)\n";
        return kExitUsage;
    }
    const int selected = selectDrive(run);
    if (selected != kExitDone) return selected;
    const DriveRecord& drive = *run.main.selectedDrive();

    if (run.main.setupPage().setTSPartition(true) != PageEntry::Shown) return kExitDeviceError;
    const AreaMap& map = drive.areaMap;
    const std::optional<KnobChoice> choice =
        chooseKnobPosition(map.type5.start, map.allocationUnit, kTrackPixels,
                           protectedGiven ? SizeTarget::Protected : SizeTarget::Free, *sectors);
    if (!choice) {
        run.err << "quenvault-cli: this drive is too small to be divided\n";
        return kExitUsage;
    }
    const AreaNames names = areaNames(run.main.services().texts);
    notes(run) << names.protectedArea << ": " << megabytesText(choice->split.protectedSectors) << ", "
               << names.freeArea << ": " << megabytesText(choice->split.freeSectors) << '\n';
    run.main.setupPage().IMG2ResizeS1DragOver(static_cast<int>(choice->position));
    const int outcome = exitCodeFor(run.main.setupPage().LabelSetupClick());
    if (run.options.json) {
        run.out << JsonObject()
                       .text("label", selectedLabel(run))
                       .raw("protected_mb", jsonNumber(wholeMegabytes(choice->split.protectedSectors)))
                       .raw("free_mb", jsonNumber(wholeMegabytes(choice->split.freeSectors)))
                       .text("result", outcome == kExitDone ? "done" : "failed")
                       .str()
                << '\n';
    }
    return outcome;
}

int formatDrive(CliRun& run) {
    const int selected = selectDrive(run);
    if (selected != kExitDone) return selected;
    const DriveRecord& drive = *run.main.selectedDrive();
    if (drive.areaMap.type3.size != 0 && drive.security.areaState != kAreaUnlocked) {
        notes(run) << "The Protected Area is locked: only the Free Area is formatted.\n";
    }
    if (run.main.formatPage().setTSFormat(true) != PageEntry::Shown) return kExitDeviceError;
    const int outcome = exitCodeFor(run.main.formatPage().LabelFormatClick().end);
    if (run.options.json) {
        run.out << JsonObject()
                       .text("label", selectedLabel(run))
                       .text("result", outcome == kExitDone ? "done" : "failed")
                       .str()
                << '\n';
    }
    return outcome;
}

}  // namespace qv::cli
