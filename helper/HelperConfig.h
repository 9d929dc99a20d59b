#pragma once
// The helper reads the drive configuration installed beside it, never a file
// its caller names (no argument, no environment variable). Running as root,
// it accepts only a file that root owns and nobody else may write.
#include <string>
#include <vector>

#include "platform/ConfigFile.h"

namespace qv::helper {

// Candidate files for a helper at exePath, in the order they are tried.
std::vector<std::string> configCandidates(const std::string& exePath);

// Loads the first candidate that exists. requireRootOwned: refuse files not
// owned by uid 0 or writable by group or others.
ConfigLoadResult loadHelperConfig(const std::string& exePath, bool requireRootOwned);

}  // namespace qv::helper
