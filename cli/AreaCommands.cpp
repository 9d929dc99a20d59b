// Dividing the drive anew and formatting its areas, through the drive
// operations; the questions and messages are the command line's own.
#include <cstdio>

#include "app/StatusText.h"
#include "cli/CliRun.h"
#include "cli/ExitCodes.h"
#include "cli/FailureText.h"
#include "cli/JsonText.h"
#include "cli/SizeChoice.h"
#include "cli/TerminalText.h"
#include "cli/Termination.h"
#include "format/DirectoryEntries.h"
#include "operations/Divide.h"
#include "operations/Format.h"
#include "operations/StatusSizes.h"

namespace qv::cli {

namespace {

// How a setup or format run ended, for --json.
std::string resultWord(int exitCode) {
    // Only done and cancelled have words of their own. Every other exit code, such as drive in use
    // or usage, reads "failed" here, and the exit code itself tells them apart.
    if (exitCode == kExitDone) return "done";
    return exitCode == kExitCancelled ? "cancelled" : "failed";
}

// The division drops any part of a megabyte. The result is never empty; it is optional so that it
// has the same type as the unknown size handed to jsonNumber.
std::optional<std::uint64_t> wholeMegabytes(std::uint32_t sectors) { return sectors / kSectorsPerMiB; }

const char* areaName(SizeTarget target) { return target == SizeTarget::Protected ? "Protected" : "Free"; }

// "drive" or "emulated drive", as the run's drives are.
std::string driveWord(const CliRun& run) { return run.options.emulatorDir ? "emulated drive" : "drive"; }

// What was being written and what the transport saw of the failed command,
// in a few words ("" when nothing).
std::string faultDetail(const DriveFailure& failure) {
    // Each piece brings its own leading space, so the caller can append the result straight after
    // a word and an empty result leaves no gap.
    std::string text;
    if (failure.written != WrittenPart::None) {
        text += " (writing " + std::string(writtenPartName(failure.written)) + ")";
    }
    // A recorded fault rules out the read-back text, even when faultText has nothing to say about
    // it. That text is kept for a device error during a write for which the transport recorded no
    // fault.
    if (failure.fault) {
        if (const std::string detail = faultText(*failure.fault); !detail.empty()) text += " (" + detail + ")";
    } else if (failure.written != WrittenPart::None && failure.kind == Failure::DeviceError) {
        text += " (" + std::string(kNotReadBack) + ")";
    }
    return text;
}

// Tells why a setup or a format did not happen; gives the exit code.
int reportFailure(CliRun& run, const DriveFailure& failure) {
    // Stored before any return, because it is read again after the command ends: runCommand may
    // change its kind to DriveGone, and runParsed copies it for the JSON error.
    run.failure = failure;
    const std::string drive = driveWord(run);
    // The step is set into the sentence after "while trying to", so it has to be a verb phrase.
    // Without one the message simply closes up.
    const std::string step = failure.step.empty() ? "" : " while trying to " + failure.step;
    switch (failure.kind) {
        case Failure::DriveInUse:
            run.err << "quenvault-cli: another program kept the " << drive
                    << " for the whole wait; nothing was written. Try again once it has finished.\n";
            return kExitDriveInUse;
        case Failure::VolumeInUse:
            run.err << "quenvault-cli: an area of the " << drive
                    << " is in use (mounted, or open in another program); nothing was written. Close it and try "
                       "again.\n";
            return kExitDriveInUse;
        case Failure::NeedsSetup:
            run.err << "quenvault-cli: the " << drive
                    << "'s areas do not match its area table (an earlier setup did not finish); nothing was written. "
                       "Divide it again with \"quenvault-cli setup\".\n";
            return kExitUsage;
        case Failure::DriveGone:
            run.err << "quenvault-cli: the " << drive << " went away" << step << faultDetail(failure) << '\n';
            return kExitNoDrive;
        case Failure::NoDrive: run.err << "quenvault-cli: no " << drive << " is selected\n"; return kExitNoDrive;
        case Failure::TooSmall:
            run.err << "quenvault-cli: this " << drive << " is too small to be divided\n";
            return kExitUsage;
        case Failure::SizeRefused:
            run.err << "quenvault-cli: the " << drive << " cannot be divided at the size asked\n";
            return kExitUsage;
        // The user's own refusal needs no message; the exit code alone carries it.
        case Failure::Cancelled: return kExitCancelled;
        // Kinds without a case of their own are told as a device error below, and so is a new kind
        // until it gets a case.
        default: break;
    }
    run.err << "quenvault-cli: device error" << step << " on the " << drive << faultDetail(failure) << '\n';
    // This code makes runCommand check whether the drive still opens. If it does not, the run ends
    // with kExitNoDrive and a second message instead.
    return kExitDeviceError;
}

// A size the drive cannot take: refused with the sizes it can.
int refuseSize(CliRun& run, SizeTarget target, const std::string& asked, const SizeRequest& request) {
    // The sizes offered are a range and one single value besides it. The single value is named
    // first for the Protected Area and last for the Free Area.
    const std::string range = megabytesText(request.smallest) + " to " + megabytesText(request.largest);
    const std::string single = megabytesText(request.single);
    run.err << "quenvault-cli: the " << areaName(target) << " Area cannot be " << asked << " on this drive; it can be "
            << (target == SizeTarget::Protected ? single + ", or " + range : range + ", or " + single) << '\n';
    return kExitUsage;
}

// The question before the drive is written: OK to go on.
bool confirmed(CliRun& run, const std::string& question) {
    // Any answer but OK counts as a refusal. Both callers set their outcome to cancelled
    // beforehand, so a refusal needs no branch there.
    return run.prompter.ask(question, "quenvault-cli", Buttons::OkCancel) == Answer::Ok;
}

// The run's progress on the progress line.
StepProgress progressTo(CliRun& run, std::string heading) {
    // The heading is moved into the callback, which is used after this function has returned. The
    // run is held by reference and must outlive the callback.
    return [&run, heading = std::move(heading)](std::uint32_t done, std::uint32_t total) {
        // A call with no step done yet shows nothing, so the line first appears once a step has
        // finished.
        if (done > 0) run.progress.show(heading, done, total);
    };
}

// The new Free Area works without the program file; the run says it is missing.
void noteMissingProgramFile(CliRun& run, bool placed) {
    if (placed) return;
    // Written to the error stream and not to the messages, so --quiet does not silence it. It
    // leaves the exit code alone: the run still counts as done.
    run.err << "quenvault-cli: note: no Windows program was at hand: \"" << format::kProgramFileName
            << "\" was not placed on the Free Area.\n";
}

const char* areaWord(AreaFormat area) {
    // These words are the values of protected_area_format and free_area_format in the JSON object,
    // so changing one changes what scripts read. The return after the switch covers a value
    // outside the enumeration.
    switch (area) {
        case AreaFormat::Formatted: return "formatted";
        case AreaFormat::Skipped: return "skipped";
        case AreaFormat::NotReached: return "not reached";
        case AreaFormat::OpenFailed: return "did not open";
        case AreaFormat::InUse: return "in use";
        case AreaFormat::Failed: return "failed";
        case AreaFormat::WrongSize: return "wrong size";
    }
    return "failed";
}

}  // namespace

// Checks run from the cheapest to the most costly: the size text, the drive, the plan, the
// question, and only then the write. Nothing is divided before the question is answered with OK.
int setupDrive(CliRun& run) {
    const bool protectedGiven = run.options.protectedSize.has_value();
    // The Protected Area's size wins if both sizes are set, and target below follows the same
    // flag, so the text and the area it applies to stay together.
    const std::string sizeText = protectedGiven ? *run.options.protectedSize : run.options.freeSize.value_or("");
    const SizeSectors size = parseSizeSectors(sizeText);
    if (!size.sectors) {
        run.err << "quenvault-cli: " << size.error << " (examples: 2G, 2.5GiB, 512MiB, 6144MB)\n";
        return kExitUsage;
    }
    const std::uint32_t sectors = *size.sectors;
    const int selected = selectDrive(run);
    if (selected != kExitDone) return selected;
    DriveRecord* drive = selectedDrive(run);
    if (drive == nullptr) return reportFailure(run, DriveFailure::of(Failure::NoDrive));

    const SizeTarget target = protectedGiven ? SizeTarget::Protected : SizeTarget::Free;
    const DriveServices& services = run.services;
    const SplitRequest request = SplitRequest::size(target, sectors);
    // Held from the check through the question to the end of the run.
    const DriveSessionLock lock(services, drive->device);
    const Outcome<DividePlan> plan = planDivide(services, *drive, request);
    if (plan.failedWith(Failure::SizeRefused)) {
        // The refusal carries no sizes, so the split is resolved again to name those that would
        // fit. If that gives nothing, control falls through to the general failure branch below.
        const std::optional<SizeRequest> sizes =
            resolveSplit(drive->areaMap.type5.start, drive->areaMap.allocationUnit, request);
        if (sizes) return refuseSize(run, target, sizeText, *sizes);
    }
    // The object --json prints on every path past the size check: the split
    // the drive gives the request (as far as it is known), and how the run ended.
    const auto printSetupJson = [&](int outcome, const std::optional<AreaSplit>& split, bool placed) {
        if (!run.options.json) return;
        const auto mb = [&](std::uint32_t AreaSplit::*area) {
            // The member pointer lets one helper serve both areas. Without a split both numbers
            // are passed as unknown, not as zero, which could be read as a real size.
            return split ? jsonNumber(wholeMegabytes((*split).*area)) : jsonNumber(std::nullopt);
        };
        run.out << JsonObject()
                       .text("label", selectedLabel(run))
                       .raw("protected_mb", mb(&AreaSplit::protectedSectors))
                       .raw("free_mb", mb(&AreaSplit::freeSectors))
                       .text("asked_area", target == SizeTarget::Protected ? "protected" : "free")
                       .raw("asked_mb", jsonNumber(wholeMegabytes(sectors)))
                       .text("result", resultWord(outcome))
                       .raw("program_file_placed", placed ? "true" : "false")
                       .str()
                << '\n';
    };
    if (!plan) {
        const int outcome = reportFailure(run, plan.failure());
        // A drive too small to divide has no split to report, so this path ends without the setup
        // object.
        if (plan.failedWith(Failure::TooSmall)) return outcome;
        // A failed plan holds no split, so it is worked out again from the area map. It stays
        // unknown if the request resolves to no choice.
        const std::optional<SizeRequest> sizes =
            resolveSplit(drive->areaMap.type5.start, drive->areaMap.allocationUnit, request);
        printSetupJson(outcome, sizes && sizes->choice ? std::optional(sizes->choice->split) : std::nullopt, false);
        return outcome;
    }

    const AreaSplit& split = plan->split;
    const AreaNames names = areaNames(run.texts);
    const std::uint32_t given = target == SizeTarget::Protected ? split.protectedSectors : split.freeSectors;
    // The drive divides only in steps: a size it cannot give exactly is told before the question.
    if (given / kSectorsPerMiB != sectors / kSectorsPerMiB) {
        // Both sizes are compared in whole megabytes, so a smaller difference goes untold. With
        // 2048 sectors to the megabyte, 2097152 asked and 2099000 given are both 1024, and nothing
        // is said; 2093056 given is 1022, and the notice appears.
        run.messages << (target == SizeTarget::Protected ? names.protectedArea : names.freeArea) << ": "
                     << terminalSafe(sizeText) << " asked (" << megabytesText(sectors) << "); the nearest split gives "
                     << megabytesText(given) << ".\n";
    }
    run.messages << names.protectedArea << ": " << megabytesText(split.protectedSectors) << ", " << names.freeArea
                 << ": " << megabytesText(split.freeSectors) << '\n';

    // Stays cancelled unless the question is answered with OK; the JSON object is printed in that
    // case too.
    int outcome = kExitCancelled;
    bool placed = false;
    const std::string question = "Divide " + driveWord(run) + " " + terminalSafe(selectedLabel(run)) + " (" +
                                 megabytesText(drive->areaMap.type5.start) +
                                 ") anew? Everything on it and its password will be erased. Continue?";
    if (confirmed(run, question)) {
        // Declared outside the inner block so that the result outlives the deferral. The starting
        // value is only a placeholder, which divide replaces.
        Outcome<Divided> divided = DriveFailure::of(Failure::Cancelled);
        {
            // The drive's areas are being written: a stop request waits for the end.
            const DeferTermination writing;
            // The planned position is passed on, not the size asked, so the division starts from
            // the split the user has just agreed to.
            divided = divide(services, *drive, SplitRequest::at(plan->position), progressTo(run, "Dividing..."));
            // Closes the progress line before the result or an error is printed, whether or not
            // the division succeeded.
            run.progress.end();
        }
        if (divided) {
            placed = divided->programFilePlaced;
            run.messages << "Setup complete. " << names.protectedArea << ": "
                         << megabytesText(divided->split.protectedSectors) << ", " << names.freeArea << ": "
                         << megabytesText(divided->split.freeSectors) << ", no password set"
                         << (divided->withProtectedArea() ? " (set one with \"quenvault-cli passwd\")" : "") << ".\n";
            if (!run.options.emulatorDir) {
                run.messages << "Unplug the drive and plug it in again before using its new areas.\n";
            }
            noteMissingProgramFile(run, placed);
            outcome = kExitDone;
        } else {
            outcome = reportFailure(run, divided.failure());
        }
    }
    // This is the planned split. After a cancelled or failed run the two sizes tell what was
    // intended, not what the drive now holds.
    printSetupJson(outcome, split, placed);
    return outcome;
}

int formatDrive(CliRun& run) {
    const int selected = selectDrive(run);
    if (selected != kExitDone) return selected;
    DriveRecord* drive = selectedDrive(run);
    if (drive == nullptr) return reportFailure(run, DriveFailure::of(Failure::NoDrive));

    const DriveServices& services = run.services;
    // Held from the check through the question to the end of the run: the sizes formatted are those just read.
    const DriveSessionLock lock(services, drive->device);
    const Outcome<FormatPlan> plan = planFormat(services, *drive);
    // Declared ahead of the lambda, which reads it by reference. A failed plan or a refused
    // question therefore prints the areas in their initial state.
    FormatRun formatted;
    const auto printFormatJson = [&](int outcome) {
        if (!run.options.json) return;
        run.out << JsonObject()
                       .text("label", selectedLabel(run))
                       .text("result", resultWord(outcome))
                       .text("protected_area_format", areaWord(formatted.areas.protectedArea))
                       .text("free_area_format", areaWord(formatted.areas.freeArea))
                       .raw("program_file_placed", formatted.areas.programFilePlaced ? "true" : "false")
                       .str()
                << '\n';
    };
    // Unlike in setup, every plan failure here prints the JSON object, since it needs no split.
    if (!plan) {
        const int outcome = reportFailure(run, plan.failure());
        printFormatJson(outcome);
        return outcome;
    }
    // A Protected Area of zero sectors is absent, not locked, and gets no message.
    if (plan->protectedSectors != 0 && !plan->protectedDue) {
        run.messages << "The Protected Area is locked: only the Free Area is formatted.\n";
    }

    int outcome = kExitCancelled;
    const std::string areas = plan->protectedDue ? "both areas" : "the Free Area";
    const std::string question = "Format " + areas + " of " + driveWord(run) + " " + terminalSafe(selectedLabel(run)) +
                                 " (" + megabytesText(drive->areaMap.type5.start) + ")? Everything on " +
                                 (plan->protectedDue ? "them" : "it") +
                                 " will be erased; the split and the password stay. Continue?";
    if (confirmed(run, question)) {
        {
            // The drive's areas are being written: a stop request waits for the end.
            const DeferTermination writing;
            // The sizes come from the plan made under the lock still held. The plan's protectedDue
            // is not passed on, so the messages below go by the areas in the result.
            formatted = runFormat(services, drive->device, drive->security, plan->protectedSectors, plan->freeSectors,
                                  progressTo(run, "Formatting..."));
            run.progress.end();
        }
        if (formatted.failure) {
            // The area results are kept beside the failure, so the JSON object can still show how
            // far each area got.
            outcome = reportFailure(run, *formatted.failure);
        } else {
            const bool protectedDone = formatted.areas.protectedArea == AreaFormat::Formatted;
            const bool freeDone = formatted.areas.freeArea == AreaFormat::Formatted;
            run.messages << "Format complete: "
                         << (protectedDone && freeDone ? "the Protected Area and the Free Area were"
                             : protectedDone           ? "the Protected Area was"
                             : freeDone                ? "the Free Area was"
                                                       : "nothing was")
                         << " formatted.\n";
            // Without a Free Area there is nowhere to place the program, so its absence is not
            // worth a note.
            if (plan->freeSectors > 0) noteMissingProgramFile(run, formatted.areas.programFilePlaced);
            outcome = kExitDone;
        }
    }
    printFormatJson(outcome);
    return outcome;
}

}  // namespace qv::cli
