#include "helper/HelperConfig.h"

#include <sys/stat.h>

#include <filesystem>

namespace qv::helper {

std::vector<std::string> configCandidates(const std::string& exePath) {
    const std::filesystem::path dir = std::filesystem::path(exePath).parent_path();
    return {(dir / "quenvault.conf").string(), (dir / ".." / "share" / "quenvault" / "quenvault.conf").string()};
}

ConfigLoadResult loadHelperConfig(const std::string& exePath, bool requireRootOwned) {
    for (const auto& candidate : configCandidates(exePath)) {
        struct stat st {};
        if (stat(candidate.c_str(), &st) != 0) continue;
        if (requireRootOwned && (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
            ConfigLoadResult refused;
            refused.path = candidate;
            refused.error = candidate + ": must belong to root and be writable by root only";
            return refused;
        }
        return loadConfigFile(candidate);
    }
    ConfigLoadResult missing;
    missing.error = "no quenvault.conf beside the helper or in ../share/quenvault";
    return missing;
}

}  // namespace qv::helper
