#pragma once
// One run of quenvault-cli: the window logic it drives, the pages of the
// workflows, and where its output goes.
#include <cstdint>
#include <optional>
#include <ostream>

#include "app/ChangePasswordPage.h"
#include "app/FormatDiskPage.h"
#include "app/SetupAreaPage.h"
#include "app/TFm_Main.h"
#include "cli/CliLanguage.h"
#include "cli/CliOptions.h"
#include "cli/CliPlatform.h"
#include "cli/CliPrompter.h"
#include "cli/CliView.h"
#include "cli/ProgressOutput.h"
#include "operations/DriveFailure.h"
#include "operations/DriveLocks.h"

namespace qv::cli {

struct CliRun {
    const CliOptions& options;
    const CliPlatform& platform;
    TFm_Main& main;
    CliView& view;
    CliPrompter& prompter;
    CliLanguage& language;
    ProgressLine& progress;
    std::ostream& out;       // results (the JSON document with --json)
    std::ostream& err;       // errors and, with --json, the messages
    std::ostream& messages;  // notes and progress: standard output, standard error with --json, nowhere with --quiet
    // The selected drive, held from the first command to the last: one run is one drive session.
    std::optional<DriveSessionLock> session{};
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
// Prints the Status page as the last handler left it (text or JSON).
void printStatus(CliRun& run);
// Prints a status the command read (text or JSON).
void printStatus(CliRun& run, const DriveStatus& status);
// Reads the selected drive's status again and prints it.
void printFreshStatus(CliRun& run);
// The drives are the emulator's (--emulator or QUENVAULT_EMULATOR_DIR).
bool emulatedDrives(const CliRun& run);
// Tells a failed operation in the command line's words; returns its exit code.
int tellFailure(CliRun& run, const DriveFailure& failure);
// The selected drive's label as the device box shows it, without its trailing blank.
std::string selectedLabel(const CliRun& run);
// How many waits for a drive another program held have given up so far.
std::uint64_t waitsGivenUp(const CliRun& run);

}  // namespace qv::cli
