#pragma once
// Finds and reads the drive configuration file.
#include <string>

#include "util/Config.h"

namespace qv {

inline constexpr const char* kConfigEnvVar = "QUENVAULT_CONFIG";

struct ConfigLoadResult {
    std::optional<Config> config;
    std::string path;   // the file that was read (or tried)
    std::string error;  // one line naming the file, the key and what is wrong
};

// Reads, in order: the file QUENVAULT_CONFIG names; quenvault.conf beside the
// running program; ../share/quenvault/quenvault.conf from the program's folder;
// the source tree's config/quenvault.conf (build trees only).
ConfigLoadResult loadConfig();

// Reads one given file.
ConfigLoadResult loadConfigFile(const std::string& path);

// loadConfig(), or print the error to stderr and exit with status 78.
Config loadConfigOrExit();

}  // namespace qv
