#pragma once
// Finds and reads the drive configuration file.
//
// An installed program (<prefix>/bin/<program> with the configuration at
// <prefix>/share/quenvault/quenvault.conf) reads that file and nothing else.
// A program elsewhere (its build tree, a copy started from a drive) reads the
// file QUENVAULT_CONFIG names, else quenvault.conf beside itself. No path of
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

struct ConfigLoadResult {
    std::optional<Config> config;
    std::string path;        // the file that was read (or tried)
    std::string error;       // one line naming the file, the key and what is wrong
    bool installed = false;  // read from the installed layout
};

// The installed configuration for a program in programFolder
// (<folder>/../share/quenvault/quenvault.conf) when that file exists; else
// nullopt: the program does not run from an installed layout.
std::optional<std::string> installedConfigPath(const std::string& programFolder);

// The lookup above for a program in programFolder; environmentValue is the
// value of QUENVAULT_CONFIG (null or empty when unset).
ConfigLoadResult loadConfigFor(const std::string& programFolder, const char* environmentValue);

// The lookup for the running program.
ConfigLoadResult loadConfig();

// Reads one given file (with the ownership check above).
ConfigLoadResult loadConfigFile(const std::string& path);

// loadConfig(), or print the error to stderr and exit with status 78.
Config loadConfigOrExit();

}  // namespace qv
