/*
 * Turns the helper's own path into an ordered list of candidate files and settles on the first
 * that stat can reach. That file alone decides the outcome: if it is refused or fails to load, no
 * later candidate is tried. The caller gets either the loader's result or one carrying an error
 * text.
 */
#include "helper/HelperConfig.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/linux/HelperProtocol.h"

namespace qv::helper {

namespace fs = std::filesystem;

std::string installedHelperPath() { return helperproto::installedHelperPath(); }
std::string systemConfigPath() { return helperproto::systemConfigPath(); }

std::vector<std::string> configCandidates(const std::string& exePath, const std::string& installedHelper,
                                          const std::string& systemConfig) {
    std::vector<std::string> candidates;
    // Paths are compared as text, so /a/./b matches /a/b but symbolic links are not resolved.
    if (!installedHelper.empty() &&
        fs::path(exePath).lexically_normal() == fs::path(installedHelper).lexically_normal())
        candidates.push_back(systemConfig);
    const fs::path dir = fs::path(exePath).parent_path();
    candidates.push_back((dir / "quenvault.conf").string());
    // For /opt/q/bin/helper this gives /opt/q/bin/../share/quenvault/quenvault.conf.
    candidates.push_back((dir / ".." / "share" / "quenvault" / "quenvault.conf").string());
    return candidates;
}

ConfigLoadResult loadHelperConfig(const std::string& exePath, bool requireRootOwned, const std::string& installedHelper,
                                  const std::string& systemConfig) {
    for (const auto& candidate : configCandidates(exePath, installedHelper, systemConfig)) {
        struct stat st {};
        if (stat(candidate.c_str(), &st) != 0) continue;
        // With uid 0, mode 0644 passes and 0664 is refused; stat follows links, so the target's
        // owner and mode count.
        if (requireRootOwned && (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
            ConfigLoadResult refused;
            refused.path = candidate;
            refused.error = candidate + ": must belong to root and be writable by root only";
            return refused;
        }
        return loadConfigFile(candidate);
    }
    ConfigLoadResult missing;
    missing.error = "no drive configuration: " + systemConfig +
                    " is missing, and no quenvault.conf is beside the helper or in ../share/quenvault";
    return missing;
}

}  // namespace qv::helper
