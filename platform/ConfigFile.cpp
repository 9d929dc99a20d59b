#include "platform/ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qv {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxConfigBytes = 64 * 1024;  // a configuration file is a few hundred bytes

ConfigLoadResult failure(const std::string& path, std::string error) {
    ConfigLoadResult result;
    result.path = path;
    result.error = std::move(error);
    return result;
}

// Whose file it is decides whether it may configure this program: root's or
// the user's own, and nobody else may write it.
std::optional<std::string> ownershipProblem(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return std::string("not a regular file");
#ifndef _WIN32
    if (st.st_uid != 0 && st.st_uid != ::getuid()) return std::string("belongs to another user");
    if ((st.st_mode & S_IWOTH) != 0) return std::string("others may write it");
#endif
    return std::nullopt;
}

// Reads the whole open file into text; false when it fails or is too large.
bool readAll(int fd, std::string& text) {
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (text.size() + static_cast<std::size_t>(got) > kMaxConfigBytes) return false;
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace

std::string runningProgramFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string{} : exe.parent_path().string();
}

std::optional<std::string> installedConfigPath(const std::string& programFolder) {
    if (programFolder.empty()) return std::nullopt;
    const fs::path candidate =
        (fs::path(programFolder) / ".." / "share" / "quenvault" / "quenvault.conf").lexically_normal();
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) return std::nullopt;
    return candidate.string();
}

ConfigLoadResult loadConfigFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(path, path + ": cannot read the configuration file: " + std::strerror(errno));
    struct stat st {};
    std::string content;
    std::string problem;
    if (::fstat(fd, &st) != 0) {
        problem = std::strerror(errno);
    } else if (const std::optional<std::string> refused = ownershipProblem(st)) {
        problem = *refused;
    } else if (!readAll(fd, content)) {
        problem = "cannot be read whole";
    }
    ::close(fd);
    if (!problem.empty()) {
        secureWipe(content);
        return failure(path, path + ": configuration file refused: " + problem);
    }
    ConfigParseResult parsed = parseConfig(content, path);
    secureWipe(content);
    ConfigLoadResult result;
    result.path = path;
    result.config = std::move(parsed.config);
    result.error = std::move(parsed.error);
    return result;
}

ConfigLoadResult loadConfigFor(const std::string& programFolder, const char* environmentValue) {
    if (const std::optional<std::string> installed = installedConfigPath(programFolder)) {
        ConfigLoadResult result = loadConfigFile(*installed);
        result.installed = true;
        return result;
    }
    if (environmentValue != nullptr && *environmentValue != '\0') return loadConfigFile(environmentValue);
    if (!programFolder.empty()) {
        const fs::path beside = fs::path(programFolder) / "quenvault.conf";
        std::error_code ec;
        if (fs::exists(beside, ec)) return loadConfigFile(beside.string());
    }
    return failure({}, std::string("no configuration file found: set ") + kConfigEnvVar +
                           " or put quenvault.conf beside the program");
}

ConfigLoadResult loadConfig() { return loadConfigFor(runningProgramFolder(), std::getenv(kConfigEnvVar)); }

Config loadConfigOrExit() {
    auto loaded = loadConfig();
    if (!loaded.config) {
        std::fprintf(stderr, "quenvault: %s\n", loaded.error.c_str());
        std::exit(78);
    }
    return std::move(*loaded.config);
}

}  // namespace qv
