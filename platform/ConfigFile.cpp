#include "platform/ConfigFile.h"

#include "platform/ProgramLocation.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace qv {
namespace fs = std::filesystem;

namespace {
fs::path programFolder() {
    const std::string folder = runningProgramFolder();
    return fs::path(std::u8string(folder.begin(), folder.end()));
}
}  // namespace

ConfigLoadResult loadConfigFile(const std::string& path) {
    ConfigLoadResult result;
    result.path = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = path + ": cannot read the configuration file: " + std::strerror(errno);
        return result;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    auto parsed = parseConfig(content, path);
    secureWipe(content);
    result.config = std::move(parsed.config);
    result.error = std::move(parsed.error);
    return result;
}

ConfigLoadResult loadConfig() {
    if (const char* env = std::getenv(kConfigEnvVar); env != nullptr && *env != '\0') return loadConfigFile(env);
    std::error_code ec;
    auto dir = programFolder();
    for (const fs::path& candidate : {dir / "quenvault.conf", dir / ".." / "share" / "quenvault" / "quenvault.conf",
                                      fs::path(QV_SOURCE_CONFIG_PATH)}) {
        if (!dir.empty() || candidate == fs::path(QV_SOURCE_CONFIG_PATH)) {
            if (fs::is_regular_file(candidate, ec)) return loadConfigFile(candidate.string());
        }
    }
    ConfigLoadResult none;
    none.error = std::string("no configuration file found: set ") + kConfigEnvVar +
                 " or install quenvault.conf beside the program";
    return none;
}

Config loadConfigOrExit() {
    auto loaded = loadConfig();
    if (!loaded.config) {
        std::fprintf(stderr, "quenvault: %s\n", loaded.error.c_str());
        std::exit(78);
    }
    return std::move(*loaded.config);
}

}  // namespace qv
