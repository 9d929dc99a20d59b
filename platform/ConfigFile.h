#pragma once
// Finds and reads the drive configuration file.
//
// An installed program (<prefix>/bin/<program> with the public emulator
// configuration at <prefix>/share/quenvault/emulator.conf) reads no drive
// configuration file: the real one is readable by root only, and the program
// takes it from the privileged helper; its runs on emulated drives read
// emulator.conf and nothing else. A program elsewhere (its build tree, a copy
// started from a drive) reads the file QUENVAULT_CONFIG names, else
// quenvault.conf beside itself, for real and emulated drives alike. No path of
// the machine that built the program is compiled in. Every file must be a
// regular file belonging to root or to the user running the program, and
// others may not write it.
#include <optional>
#include <string>

#include "util/Config.h"

namespace qv {

inline constexpr const char* kConfigEnvVar = "QUENVAULT_CONFIG";
// The file's name, beside a program that is not installed.
inline constexpr const char* kConfigFileName = "quenvault.conf";
// The installed layout's public configuration of emulated drives.
inline constexpr const char* kEmulatorConfigFileName = "emulator.conf";

struct ConfigLoadResult {
    std::optional<Config> config;
    std::string path;   // the file that was read (or tried)
    std::string error;  // one line naming the file, the key and what is wrong
    // The program runs from the installed layout. Without a config (and
    // without an error of a file read) it must ask the helper for the drive
    // configuration.
    bool installed = false;
};

// The emulator configuration of the installed layout for a program in
// programFolder (<folder>/../share/quenvault/emulator.conf) when that file
// exists; else nullopt: the program does not run from an installed layout.
std::optional<std::string> installedEmulatorConfigPath(const std::string& programFolder);

// The drive configuration for a program in programFolder; environmentValue is
// the value of QUENVAULT_CONFIG (null or empty when unset). An installed
// program gets no config, only installed = true: the helper holds it.
ConfigLoadResult loadConfigFor(const std::string& programFolder, const char* environmentValue);

// The configuration of emulated drives: emulator.conf for an installed
// program, else the same file loadConfigFor reads.
ConfigLoadResult loadEmulatorConfigFor(const std::string& programFolder, const char* environmentValue);

// The lookups for the running program.
ConfigLoadResult loadConfig();
ConfigLoadResult loadEmulatorConfig();

// Reads one given file (with the ownership check above).
ConfigLoadResult loadConfigFile(const std::string& path);

// loadEmulatorConfig(), or print the error to stderr and exit with status 78.
Config loadEmulatorConfigOrExit();

}  // namespace qv
