#pragma once
// One run of quenvault-cli: the drive operations it calls, the drives it
// listed and the one it selected, and where its output goes.
#include <cstdint>
#include <optional>
#include <ostream>

#include "app/AppServices.h"
#include "cli/CliLanguage.h"
#include "cli/CliOptions.h"
#include "cli/CliPlatform.h"
#include "cli/CliPrompter.h"
#include "cli/ProgressOutput.h"
#include "operations/DriveFailure.h"
#include "operations/DriveList.h"
#include "operations/DriveLocks.h"
#include "operations/DriveServices.h"
#include "operations/DriveStatus.h"
#include "operations/DriveTable.h"

namespace qv::cli {

struct CliRun {
    const CliOptions& options;
    CliPlatform& platform;
    const DriveServices& services;
    const TextTable& texts;  // the system's texts in the user's language
    DriveTable& drives;      // the drives' records (in secret pages: they hold the security block and the hint)
    CliPrompter& prompter;
    CliLanguage& language;
    ProgressLine& progress;
    std::ostream& out;       // results (the JSON document with --json)
    std::ostream& err;       // errors and, with --json, the messages
    std::ostream& messages;  // notes and progress: standard output, standard error with --json, nowhere with --quiet
    // The drives the last listing found, in the order they are listed.
    DriveList listed{};
    // The selected drive: its place in listed.drives.
    std::optional<std::size_t> item{};
    // What the selected drive's status was when the selection read it.
    DriveStatus shown{};
    // The selected drive, held from the first command to the last: one run is one drive session.
    std::optional<DriveSessionLock> session{};
    // unlock --mount: where the Protected Area was mounted (empty when it was not).
    std::optional<std::string> mountPoint{};
    // The failure the run told last, for the detail of the JSON error.
    std::optional<DriveFailure> failure{};
};

// Runs the chosen command; returns the exit code.
int runCommand(CliRun& run);

// The commands, one per file group.
int listDrives(CliRun& run);
int showStatus(CliRun& run);
int unlockDrive(CliRun& run);
int lockDrive(CliRun& run);
int showHint(CliRun& run);
int lockAllDrives(CliRun& run);
int chooseLanguage(CliRun& run);
int setupDrive(CliRun& run);
int formatDrive(CliRun& run);
int changePassword(CliRun& run);

// Shared steps.
// Lists the drives without showing messages; kExitDone when at least one is listed.
int buildDriveList(CliRun& run);
// Lists the drives and loads the one --drive names (by id, label or unit
// name), or the only one; with several and no --drive, names them all and
// refuses (kExitUsage).
int selectDrive(CliRun& run);
// The selected drive's record; nullptr when none is selected or it has no unit to open.
DriveRecord* selectedDrive(CliRun& run);
// Prints the status the selection read (text or JSON).
void printStatus(CliRun& run);
// Prints a status the command read (text or JSON).
void printStatus(CliRun& run, const DriveStatus& status);
// Reads the selected drive's status again and prints it.
void printFreshStatus(CliRun& run);
// The drives are the emulator's (--emulator or QUENVAULT_EMULATOR_DIR).
bool emulatedDrives(const CliRun& run);
// Tells a failed operation in the command line's words; returns its exit code.
int tellFailure(CliRun& run, const DriveFailure& failure);
// The selected drive's label as it is listed, without its trailing blank.
std::string selectedLabel(const CliRun& run);
// How many waits for a drive another program held have given up so far.
std::uint64_t waitsGivenUp(const CliRun& run);

}  // namespace qv::cli
