#pragma once
// The exit codes of quenvault-cli. They are part of its interface (docs/cli.md)
// and never change meaning.
namespace qv::cli {

enum ExitCode : int {
    kExitDone = 0,
    kExitDeviceError = 1,       // the drive did not answer or refused a command
    kExitUsage = 2,             // bad command line, or the command does not apply to the drive
    kExitNoDrive = 3,           // no supported drive, or none of the given name
    kExitWrongPassword = 4,     // the password did not match
    kExitAttemptsExhausted = 5, // the third wrong password: no more attempts until the drive is plugged again
    kExitDriveInUse = 6,        // a unit of the drive is held open by another program
    kExitCancelled = 7,         // a confirmation was answered with Cancel (or could not be asked)
    kExitConfiguration = 78,    // the drive configuration file is missing or wrong
};

}  // namespace qv::cli
