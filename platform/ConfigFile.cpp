/*
 * Locates, checks and parses the configuration file. The loadConfigFor() and
 * loadEmulatorConfigFor() lookups pick a path from the program's folder and the environment value,
 * and loadConfigFile() does the reading for both. The presence of the installed emulator.conf is
 * what marks an installed program, and it is tested before anything else. Problems travel as text
 * in the result's error; only loadEmulatorConfigOrExit() ends the program.
 */
#include "platform/ConfigFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/ProgramLocation.h"
#include "platform/Utf8Path.h"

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

#ifndef _WIN32
// Whose file it is decides whether it may configure this program: root's or
// the user's own, and nobody else may write it.
std::optional<std::string> ownershipProblem(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return std::string("not a regular file");
    // getuid() is the real user, not the effective one, so the user who started the program is the
    // one compared.
    if (st.st_uid != 0 && st.st_uid != ::getuid()) return std::string("belongs to another user");
    if ((st.st_mode & S_IWOTH) != 0) return std::string("others may write it");
    return std::nullopt;
}

// Reads the whole open file into text; false when it fails or is too large.
bool readAll(int fd, std::string& text) {
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A signal interrupted the read before any data came; try again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        // Tested before appending, so text never grows past the limit; a file of exactly 65536
        // bytes still passes.
        if (text.size() + static_cast<std::size_t>(got) > kMaxConfigBytes) return false;
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

// The file's text, or the reason it is refused (in problem).
std::string readChecked(const std::string& path, std::string& problem) {
    std::string content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::string("cannot read the configuration file: ") + std::strerror(errno);
        return content;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the file read even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        problem = std::strerror(errno);
    } else if (const std::optional<std::string> refused = ownershipProblem(st)) {
        problem = "configuration file refused: " + *refused;
    } else if (!readAll(fd, content)) {
        // content may hold a part of the file here; loadConfigFile() wipes it when a problem is
        // set.
        problem = "configuration file refused: cannot be read whole";
    }
    ::close(fd);
    return content;
}
#else
// Who may write a file is a matter of its access list on Windows; the file
// must be a regular one of a configuration file's size.
std::string readChecked(const std::string& path, std::string& problem) {
    std::string content;
    std::error_code ec;
    const fs::path file = pathFromUtf8(path);
    // The error_code overload does not throw: a missing or unreachable file simply counts as not
    // regular.
    if (!fs::is_regular_file(file, ec)) {
        problem = "configuration file refused: not a regular file";
        return content;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        problem = std::string("cannot read the configuration file: ") + std::strerror(errno);
        return content;
    }
    std::ostringstream text;
    text << in.rdbuf();
    content = text.str();
    // The size is known only after the whole file is in memory; the caller discards the text when
    // a problem is set.
    if (content.size() > kMaxConfigBytes) problem = "configuration file refused: cannot be read whole";
    return content;
}
#endif

}  // namespace

std::optional<std::string> installedEmulatorConfigPath(const std::string& programFolder) {
    if (programFolder.empty()) return std::nullopt;
    // Resolves ".." in the text alone, without following links: /opt/q/bin gives
    // /opt/q/share/quenvault/emulator.conf.
    const fs::path candidate =
        (pathFromUtf8(programFolder) / ".." / "share" / "quenvault" / kEmulatorConfigFileName).lexically_normal();
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) return std::nullopt;
    return utf8OfPath(candidate);
}

// A non-empty problem decides on refusal, not empty content: an empty file goes on to the parser.
// The raw text is wiped on both ways out.
ConfigLoadResult loadConfigFile(const std::string& path) {
    std::string problem;
    std::string content = readChecked(path, problem);
    if (!problem.empty()) {
        secureWipe(content);
        return failure(path, path + ": " + problem);
    }
    ConfigParseResult parsed = parseConfig(content, path);
    secureWipe(content);
    ConfigLoadResult result;
    result.path = path;
    result.config = std::move(parsed.config);
    result.error = std::move(parsed.error);
    return result;
}

// The first match decides: installed layout, then the environment value, then the file beside the
// program. An installed program ignores the environment value altogether.
ConfigLoadResult loadConfigFor(const std::string& programFolder, const char* environmentValue) {
    if (installedEmulatorConfigPath(programFolder)) {
        // Readable by root only: the helper reads it and hands it over.
        ConfigLoadResult result;
        result.installed = true;
        return result;
    }
    // A named file that cannot be loaded is reported as an error; the search does not go on to the
    // file beside the program.
    if (environmentValue != nullptr && *environmentValue != '\0') return loadConfigFile(environmentValue);
    if (!programFolder.empty()) {
        const fs::path beside = pathFromUtf8(programFolder) / kConfigFileName;
        std::error_code ec;
        // Tests existence only, so a directory of that name is picked here and then refused by
        // loadConfigFile(), rather than passed over.
        if (fs::exists(beside, ec)) return loadConfigFile(utf8OfPath(beside));
    }
    return failure({}, std::string("no configuration file found: set ") + kConfigEnvVar +
                           " or put quenvault.conf beside the program");
}

ConfigLoadResult loadEmulatorConfigFor(const std::string& programFolder, const char* environmentValue) {
    // Unlike loadConfigFor(), this reads a file in the installed layout too, and sets installed
    // even if that read fails.
    if (const std::optional<std::string> installed = installedEmulatorConfigPath(programFolder)) {
        ConfigLoadResult result = loadConfigFile(*installed);
        result.installed = true;
        return result;
    }
    return loadConfigFor(programFolder, environmentValue);
}

ConfigLoadResult loadConfig() { return loadConfigFor(runningProgramFolder(), std::getenv(kConfigEnvVar)); }

ConfigLoadResult loadEmulatorConfig() {
    return loadEmulatorConfigFor(runningProgramFolder(), std::getenv(kConfigEnvVar));
}

Config loadEmulatorConfigOrExit() {
    auto loaded = loadEmulatorConfig();
    if (!loaded.config) {
        std::fprintf(stderr, "quenvault: %s\n", loaded.error.c_str());
        std::exit(78);
    }
    // std::exit() does not return, so config is set whenever this line is reached.
    return std::move(*loaded.config);
}

}  // namespace qv
