#pragma once
// What the command line says when a drive operation fails: plain words for a
// terminal, with the command, status and sense of a failed command, and the
// exit code each failure kind gives.
#include <string>

#include "cli/ExitCodes.h"
#include "operations/DriveFailure.h"

namespace qv::cli {

// The sentence after "quenvault-cli: ". emulated: the drive is an image of
// the emulator (it is "replugged", not pulled out).
std::string failureText(const DriveFailure& failure, bool emulated);

// The command, SCSI status, sense or system error of a failed command ("" when none came).
std::string faultText(const DeviceFault& fault);
// What the drive or the system answered: the status, the sense or the system error ("" when the command was good).
std::string answerText(const DeviceFault& fault);

// A write of a setup or format that every command took, but that read back otherwise.
inline constexpr const char* kNotReadBack = "the drive took the write but did not keep it: it read back otherwise";

ExitCode exitCodeFor(Failure kind);

}  // namespace qv::cli
