#pragma once
// The helper reads the drive configuration of its own installation, never a
// file its caller names (no argument, no environment variable). The installed
// helper (the program at the path the package puts it) reads the system's
// file (/etc/quenvault/quenvault.conf, root's and readable by root only)
// first; a helper elsewhere (the build tree) the copy beside it or in
// ../share/quenvault. Running as root, it accepts only a file that root owns
// and nobody else may write.
#include <string>
#include <vector>

#include "platform/ConfigFile.h"

namespace qv::helper {

// Where the package installs the helper and the drive configuration.
std::string installedHelperPath();
std::string systemConfigPath();

// Candidate files for a helper at exePath, in the order they are tried; the
// system's file comes first when exePath is installedHelper.
std::vector<std::string> configCandidates(const std::string& exePath,
                                          const std::string& installedHelper = installedHelperPath(),
                                          const std::string& systemConfig = systemConfigPath());

// Loads the first candidate that exists. requireRootOwned: refuse files not
// owned by uid 0 or writable by group or others.
ConfigLoadResult loadHelperConfig(const std::string& exePath, bool requireRootOwned,
                                  const std::string& installedHelper = installedHelperPath(),
                                  const std::string& systemConfig = systemConfigPath());

}  // namespace qv::helper
