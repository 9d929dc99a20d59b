// Dividing the drive anew and formatting its areas, through the Setup Area
// and Format Disk pages.
#include "operations/StatusSizes.h"
#include "cli/CliRun.h"
#include "cli/ExitCodes.h"
#include "cli/JsonText.h"
#include "cli/SizeChoice.h"
#include "cli/TerminalText.h"
#include "device/VendorCommands.h"

namespace qv::cli {

namespace {

// How a setup or format run ended, for --json.
std::string resultWord(int exitCode) {
    if (exitCode == kExitDone) return "done";
    return exitCode == kExitCancelled ? "cancelled" : "failed";
}

std::optional<std::uint64_t> wholeMegabytes(std::uint32_t sectors) { return sectors / kSectorsPerMiB; }

// A size the drive cannot take: refused with the sizes it can.
int refuseSize(CliRun& run, SizeTarget target, const std::string& asked, const SizeRequest& request) {
    const std::string range = megabytesText(request.smallest) + " to " + megabytesText(request.largest);
    const std::string single = megabytesText(request.single);
    run.err << "quenvault-cli: the " << (target == SizeTarget::Protected ? "Protected" : "Free") << " Area cannot be "
            << asked << " on this drive; it can be "
            << (target == SizeTarget::Protected ? single + ", or " + range : range + ", or " + single) << '\n';
    return kExitUsage;
}

}  // namespace

int setupDrive(CliRun& run) {
    const bool protectedGiven = run.options.protectedSize.has_value();
    const std::string sizeText = protectedGiven ? *run.options.protectedSize : run.options.freeSize.value_or("");
    const SizeSectors size = parseSizeSectors(sizeText);
    if (!size.sectors) {
        run.err << "quenvault-cli: " << size.error << " (examples: 2G, 2.5GiB, 512MiB, 6144MB)\n";
        return kExitUsage;
    }
    const std::uint32_t sectors = *size.sectors;
    const int selected = selectDrive(run);
    if (selected != kExitDone) return selected;

    if (run.main.setupPage().setTSPartition(true) != PageEntry::Shown) return kExitDeviceError;
    const SizeTarget target = protectedGiven ? SizeTarget::Protected : SizeTarget::Free;
    const std::optional<SizeRequest> request = run.main.setupPage().requestSize(target, sectors);
    if (!request) {
        run.err << "quenvault-cli: this drive is too small to be divided\n";
        return kExitUsage;
    }
    if (!request->choice) return refuseSize(run, target, sizeText, *request);
    const AreaSplit& split = request->choice->split;
    const AreaNames names = areaNames(run.main.services().texts);
    const std::uint32_t given = target == SizeTarget::Protected ? split.protectedSectors : split.freeSectors;
    // The drive divides only in steps: a size it cannot give exactly is told before the question.
    if (given / kSectorsPerMiB != sectors / kSectorsPerMiB) {
        run.messages << (target == SizeTarget::Protected ? names.protectedArea : names.freeArea) << ": "
                     << terminalSafe(sizeText) << " asked (" << megabytesText(sectors) << "); the nearest split gives "
                     << megabytesText(given) << ".\n";
    }
    run.messages << names.protectedArea << ": " << megabytesText(split.protectedSectors) << ", " << names.freeArea
                 << ": " << megabytesText(split.freeSectors) << '\n';
    const int outcome = exitCodeFor(run.main.setupPage().LabelSetupClick());
    if (run.options.json) {
        run.out << JsonObject()
                       .text("label", selectedLabel(run))
                       .raw("protected_mb", jsonNumber(wholeMegabytes(split.protectedSectors)))
                       .raw("free_mb", jsonNumber(wholeMegabytes(split.freeSectors)))
                       .text("asked_area", target == SizeTarget::Protected ? "protected" : "free")
                       .raw("asked_mb", jsonNumber(wholeMegabytes(sectors)))
                       .text("result", resultWord(outcome))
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
        run.messages << "The Protected Area is locked: only the Free Area is formatted.\n";
    }
    if (const PageEntry entry = run.main.formatPage().setTSFormat(true); entry != PageEntry::Shown) {
        const ExitCode code = exitCodeFor(entry);
        return code == kExitDone ? kExitDeviceError : code;
    }
    const int outcome = exitCodeFor(run.main.formatPage().LabelFormatClick().end);
    if (run.options.json) {
        run.out << JsonObject().text("label", selectedLabel(run)).text("result", resultWord(outcome)).str() << '\n';
    }
    return outcome;
}

}  // namespace qv::cli
