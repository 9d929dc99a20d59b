#pragma once
// The exit codes of quenvault-cli, and how each workflow's outcome maps onto
// them. The codes are part of its interface (docs/cli.md) and never change
// meaning.
#include "app/Outcomes.h"

namespace qv::cli {

enum ExitCode : int {
    kExitDone = 0,
    kExitDeviceError = 1,        // the drive did not answer or refused a command
    kExitUsage = 2,              // bad command line, or the command does not apply to the drive
    kExitNoDrive = 3,            // no supported drive, or none of the given name
    kExitWrongPassword = 4,      // the password did not match
    kExitAttemptsExhausted = 5,  // the third wrong password: no more attempts until the drive is plugged again
    kExitDriveInUse = 6,         // a unit of the drive is held open by another program
    kExitCancelled = 7,          // a confirmation was answered with Cancel (or could not be asked)
    kExitInterrupted = 10,       // stopped by Ctrl+C, SIGTERM or SIGHUP (a write under way was finished first)
    kExitOutput = 74,            // the output could not be written (a full disk, a closed pipe)
    kExitConfiguration = 78,     // the drive configuration file is missing or wrong
};

// A page the command needs did not come up (Shown is kExitDone).
ExitCode exitCodeFor(PageEntry entry);
ExitCode exitCodeFor(LoginOutcome outcome);
ExitCode exitCodeFor(LockOutcome outcome);  // LoginShown and SetPasswordShown are kExitDone
ExitCode exitCodeFor(PasswordOutcome outcome);
ExitCode exitCodeFor(SetupOutcome outcome);
ExitCode exitCodeFor(FormatEnd end);

}  // namespace qv::cli
