#pragma once
// Where the running program file lies, and the Windows desktop program that
// every Free Area receives as "Dravik Quenvault.exe".
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qv {

// Full path of the running program file (UTF-8); empty when the system does
// not tell.
std::string runningProgramPath();

// Folder of the running program file, without a trailing separator; empty
// when the system does not tell.
std::string runningProgramFolder();

inline constexpr const char* kProgramFileVariable = "QUENVAULT_PROGRAM_FILE";
inline constexpr const char* kWindowsProgramFileName = "Dravik Quenvault.exe";

// True when the bytes open a Windows program: an "MZ" header whose offset
// word points, inside the bytes, at a "PE\0\0" signature. Anything else (a
// Linux executable, a text, a truncated file) is refused.
bool looksLikeWindowsProgram(std::span<const std::uint8_t> head);

// The Windows desktop program to place on Free Areas, looked for in order:
//   1. `named` (the QUENVAULT_PROGRAM_FILE variable) when given: that file or none;
//   2. on Windows, "Dravik Quenvault.exe" beside the running program;
//   3. ownFolder/../share/quenvault/Dravik Quenvault.exe: the installed
//      layout, which the build tree repeats (build/share/quenvault/).
// Only a readable plain file that looksLikeWindowsProgram counts; nullopt
// when none does, so a Linux executable is never placed under the .exe name.
std::optional<std::string> findWindowsProgramFile(const std::optional<std::string>& named,
                                                  const std::string& ownFolder);

// findWindowsProgramFile with the variable and the running program's folder.
std::optional<std::string> findWindowsProgramFile();

}  // namespace qv
